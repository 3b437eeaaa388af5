// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/writelog.h"
#include "support/testdir.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The log written in a folder of its own, with the state of a fresh start.
class LogTest : public ::testing::Test {
protected:
    LogTest() : saved_(QDir::currentPath()) {
        QDir::setCurrent(dir.root());
        qunsetenv("TAVREL_LOG_STDERR");
        ResetLogForTests();
    }
    ~LogTest() override {
        QDir::setCurrent(saved_);
        qunsetenv("TAVREL_LOG_STDERR");
        ResetLogForTests();
    }
    QStringList lines(const QString& name = "LogFile.txt") const {
        return QString::fromUtf8(dir.read(name)).split('\n', Qt::SkipEmptyParts);
    }
    static QString dateLine() { return " - Log of " + QDate::currentDate().toString(Qt::ISODate); }

    TestDir dir;

private:
    QString saved_;
};

} // namespace

TEST_F(LogTest, AppendsTimedLinesAfterTheDateOfTheStart) {
    WriteLog("Parsing Cue 3, Bkgd= 0");
    SetLogLevel(1);
    LogAt(2, "not at level 1");
    LogAt(1, "Cue parsed.");
    SetLogLevel(0);
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 3);
    EXPECT_TRUE(l[0].endsWith(dateLine())) << qPrintable(l[0]);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d - Parsing Cue 3, Bkgd= 0$")
                    .match(l[1])
                    .hasMatch())
        << qPrintable(l[1]);
    EXPECT_TRUE(l[2].endsWith(" - Cue parsed."));
}

// A line up to the limit is written whole; a longer one is cut there and
// says how much was left out, so a peer's megabyte costs the log 4 kB.
TEST_F(LogTest, ALongLineIsCutAtTheLimitAndSaysHowMuchWasLeftOut) {
    WriteLog(QString(LogLineMax, 'a'));
    WriteLog(QString(LogLineMax + 1, 'b'));
    WriteLog(QString(1 << 20, 'c'));
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 4);
    EXPECT_TRUE(l[1].endsWith(" - " + QString(LogLineMax, 'a')));
    EXPECT_TRUE(l[2].endsWith(QString(LogLineMax, 'b') + "... (1 characters left out)"));
    EXPECT_TRUE(l[3].endsWith(QString(LogLineMax, 'c') +
                              QString("... (%1 characters left out)").arg((1 << 20) - LogLineMax)));
    EXPECT_LT(dir.read("LogFile.txt").size(), 4 * LogLineMax);
}

// The log follows the current folder (the show's): its file there opens
// with the date too.
TEST_F(LogTest, ALogInAnotherFolderGetsTheDateToo) {
    WriteLog("first");
    QDir().mkpath(dir.path("show"));
    QDir::setCurrent(dir.path("show"));
    WriteLog("second");
    const QStringList there = lines("show/LogFile.txt");
    ASSERT_EQ(there.size(), 2);
    EXPECT_TRUE(there[0].endsWith(dateLine()));
}

TEST_F(LogTest, AFullLogBecomesTheOldOneAndANewOneBegins) {
    ResetLogForTests(200);
    for (int i = 0; i < 6; ++i)
        WriteLog(QStringLiteral("line %1 %2").arg(i).arg(QString(40, 'x')));
    const QStringList old = lines("LogFile.1.txt"), now = lines();
    ASSERT_FALSE(old.isEmpty());
    ASSERT_FALSE(now.isEmpty());
    EXPECT_TRUE(now[0].endsWith(dateLine()));
    EXPECT_TRUE(now.last().contains("line 5"));
    EXPECT_LE(dir.read("LogFile.1.txt").size(), 200 + 120);
    EXPECT_FALSE(old.join('\n').contains("line 5"));
}

// Every line goes to standard error as well when asked, and nowhere else
// when "0" says no (standard error here is a file, not a terminal).
TEST_F(LogTest, LinesGoToStandardErrorWhenAsked) {
    const struct {
        const char* value;
        bool copied;
    } cases[] = {{"1", true}, {"0", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            qputenv("TAVREL_LOG_STDERR", c.value);
        else
            qunsetenv("TAVREL_LOG_STDERR");
        ResetLogForTests();
        const QString errPath = dir.path("stderr.txt");
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int fd =
            ::open(errPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        WriteLog("to the journal");
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        const QString err = QString::fromUtf8(dir.read("stderr.txt"));
        EXPECT_EQ(err.contains(" - to the journal\n"), c.copied) << qPrintable(err);
        EXPECT_EQ(err.contains(dateLine()), c.copied);
    }
}
