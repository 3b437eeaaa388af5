// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's services write to the log about its sound output.
#include "common/writelog.h"
#include "support/testdir.h"
#include "tavrel/app/appservices.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/show/settings.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A period that our own mixing made late is written each time, with the time
// it happened; the server's own misses at most once a second.
TEST(AppServicesLog, EveryPeriodOurMixingMadeLateIsLoggedServerMissesOnceASecond) {
    TestDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.root());
    SetLogLevel(1);
    auto b = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
    audio::NullBackend* backend = b.get();
    {
        AppServices services(std::move(b));
        ASSERT_TRUE(services.startAudio(Settings()));
        audio::NullDevice& card = *backend->device(0);
        const auto log = [&] { return QString::fromUtf8(dir.read("LogFile.txt")); };
        const auto settle = [&](const QString& text, int count) {
            QElapsedTimer t;
            t.start();
            while (log().count(text) < count && t.elapsed() < 5000)
                QTest::qWait(10);
        };
        card.missPeriod();
        settle("missed a period (xrun 1)", 1);
        card.missPeriod(); // within the second: not written
        // 14.2 ms of processor time in 14.31 ms, on processor 1.
        audio::LatePeriod late{1765857092601234567, 14310000, 14200000, 1};
        card.missPeriod(&late);
        settle("our mixing made a period late (1 so far, xrun 3)", 1);
        late.cpu = -1;
        card.missPeriod(&late);
        settle("our mixing made a period late (2 so far, xrun 4)", 1);
        QTest::qWait(50);
        const QString text = log();
        EXPECT_EQ(text.count("missed a period"), 1) << text.toStdString();
        const QString when = QDateTime::fromMSecsSinceEpoch(1765857092601).toString("hh:mm:ss.zzz");
        for (const QString& line :
             {"Sound output 1: our mixing made a period late (1 so far, xrun 3): 14.20 ms of "
              "processor time in 14.31 ms from " +
                  when + " (1765857092.601234 s) on processor 1",
              "Sound output 1: our mixing made a period late (2 so far, xrun 4): 14.20 ms of "
              "processor time in 14.31 ms from " +
                  when + " (1765857092.601234 s) on processor -1"})
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    }
    SetLogLevel(0);
    QDir::setCurrent(saved);
}

} // namespace
