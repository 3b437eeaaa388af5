// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform plot of the real program on a real X server: the editor's
// Start/Stop opens it on a music file, the waveform is drawn, a click sets
// the start, a drag with the right button sets the end, Close and Save put
// both times into the cue file. Set TAVREL_SCREENSHOT_DIR to keep the picture.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tfileplot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct RealPlot : ::testing::Test {
    TestDir dir;
    QString ini = dir.path("tavrel.ini");
    QString show = dir.path("show.cue");
    XServer x{QSize(1280, 1024)};
    QProcess program;
    QString savedCwd = QDir::currentPath();

    ~RealPlot() override {
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(20000)) program.kill();
            program.waitForFinished(10000);
        }
        QDir::setCurrent(savedCwd);
    }
    bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs || program.state() == QProcess::NotRunning) return done();
            QThread::msleep(50);
        }
        return true;
    }
    void click(QPoint p, int button = 1) {
        x.xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        x.xdotool({"click", QString::number(button)});
    }
    // Where the editor's Start/Stop button is: an editor laid out in this
    // process on the same show and row tells its place in the window.
    QPoint startStopIn() {
        TTavrelForm probe(dir.path("probe.ini"));
        auto* editor = new Tcuefileform(&probe);
        probe.openShow(show);
        probe.show();
        probe.editRowAt(0, false);
        QTest::qWait(100);
        const QPoint p =
            editor->startStopButton()->mapTo(editor, editor->startStopButton()->rect().center());
        editor->leaveWithoutSaving();
        QDir::setCurrent(savedCwd);
        return p;
    }
    // Where the first row of the list is on the screen (a window of the same
    // size laid out in this process tells).
    QPoint rowOnScreen(const QString& mainId) {
        const QRect main = x.windowGeometry(mainId);
        TTavrelForm probe(dir.path("probe2.ini"));
        probe.setGeometry(main);
        probe.show();
        QTest::qWait(50);
        CueListView* list = probe.cueList();
        const QPoint p =
            main.topLeft() + list->viewport()->mapTo(&probe, list->cellRect(0, 2).center());
        probe.close();
        return p;
    }
    // The paint box inside the plot window.
    static QPoint boxInPlot() {
        Tfileplot probe(nullptr, {});
        probe.adjustSize();
        return probe.paintBox()->mapTo(&probe, QPoint(0, 0));
    }
    int countColour(const QImage& picture, QRgb colour) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int xx = 0; xx < picture.width(); ++xx)
                n += picture.pixel(xx, y) == colour;
        return n;
    }
};

} // namespace

TEST_F(RealPlot, ClickAndDragSetTheCueTimesOnTheDrawnWaveform) {
    ASSERT_TRUE(x.running());
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "aevalsrc=0.8*abs(sin(PI*t/4))*sin(2*PI*(220+10*t)*t)+0.1*random(0)|"
                        "0.6*abs(cos(PI*t/6))*sin(2*PI*330*t)+0.1*random(1):s=44100:d=20",
                        "-c:a", "libmp3lame", "-b:a", "192k", dir.path("music.mp3")}));
    ASSERT_TRUE(writeTestShow(show, 1, [](int, CueRecord& r) {
        r.Description = "Q1-Overture";
        r.File = "music.mp3";
    }));
    const QPoint startStop = startStopIn();
    const QPoint boxIn = boxInPlot();

    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.root());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    IniFile(ini).writeString("Settings", "Logging", "2");
    program.start(TAVREL_BIN, {"--settings", ini, show});
    ASSERT_TRUE(program.waitForStarted());
    const QString mainId = x.waitForWindow("show.cue");
    ASSERT_FALSE(mainId.isEmpty());
    ASSERT_TRUE(waitFor([&] { return dir.read("LogFile.txt").contains("Window settled"); }));

    // The right button on the row opens the editor; then its Start/Stop.
    click(rowOnScreen(mainId), 3);
    const QString editorId = x.waitForWindow("Edit an existing Cue");
    ASSERT_FALSE(editorId.isEmpty());
    QThread::msleep(300);
    auto plotShown = [&] {
        return !x.xdotool({"search", "--onlyvisible", "--name", "^Plot$"}).isEmpty();
    };
    // Escape closes the plot and leaves the editor; it opens again.
    click(x.windowGeometry(editorId).topLeft() + startStop);
    QString plotId = x.waitForWindow("Plot");
    ASSERT_FALSE(plotId.isEmpty()) << "no plot window";
    x.xdotool({"windowfocus", "--sync", plotId});
    x.xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return !plotShown(); }));
    ASSERT_FALSE(
        x.xdotool({"search", "--onlyvisible", "--name", "Edit an existing Cue"}).isEmpty());
    click(x.windowGeometry(editorId).topLeft() + startStop);
    plotId = x.waitForWindow("Plot");
    ASSERT_FALSE(plotId.isEmpty()) << "no plot window the second time";
    const QRect plotRect = x.windowGeometry(plotId);
    const QRect box(plotRect.topLeft() + boxIn, QSize(Tfileplot::PlotWidth, Tfileplot::PlotHeight));

    // The waveform of the whole file is there (lime on black).
    ASSERT_TRUE(waitFor(
        [&] { return countColour(x.screenshot().copy(box), qRgb(0, 255, 0)) > 20000; }, 20000));

    // Left click at column 100: the start; right drag from 300 to 350: the end.
    click(box.topLeft() + QPoint(100, 100));
    x.xdotool({"mousemove", QString::number(box.left() + 300), QString::number(box.top() + 100)});
    x.xdotool({"mousedown", "3"});
    for (int step = 310; step <= 350; step += 10) {
        x.xdotool(
            {"mousemove", QString::number(box.left() + step), QString::number(box.top() + 100)});
        QThread::msleep(30);
    }
    x.xdotool({"mouseup", "3"});
    x.xdotool({"mousemove", QString::number(box.left() + 200), QString::number(box.top() + 190)});
    QImage picture;
    ASSERT_TRUE(waitFor([&] {
        picture = x.screenshot().copy(plotRect);
        const QImage b = picture.copy(QRect(boxIn, box.size()));
        return b.pixel(100, 190) == qRgb(0, 255, 255) && b.pixel(350, 190) == qRgb(255, 255, 0);
    })) << "markers not where the mouse put them";
    const QString folder = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        picture.save(folder + "/plot-music.png");
    }

    // Three notches of the wheel over the start marker zoom in 8x about it;
    // "-" zooms out again about the marker set last, "0" shows the whole file.
    const auto title = [&] { return x.xdotool({"getwindowname", plotId}).trimmed(); };
    x.xdotool({"mousemove", QString::number(box.left() + 100), QString::number(box.top() + 100)});
    for (int notch = 0; notch < 3; ++notch)
        x.xdotool({"click", "4"});
    ASSERT_TRUE(waitFor([&] { return title().contains("zoom 8x"); })) << title().toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QImage b = x.screenshot().copy(box);
        return b.pixel(100, 190) == qRgb(0, 255, 255) && b.pixel(350, 190) != qRgb(255, 255, 0);
    })) << "the start stays under the pointer, the end is out of view";
    x.xdotool({"windowfocus", "--sync", plotId});
    x.xdotool({"key", "minus"});
    EXPECT_TRUE(waitFor([&] { return title().contains("zoom 4x"); })) << title().toStdString();
    x.xdotool({"key", "0"});
    EXPECT_TRUE(waitFor([&] { return title() == "Plot"; })) << title().toStdString();

    // Close (Alt+C) writes the times into the editor; saving puts them in the cue.
    x.xdotool({"windowfocus", "--sync", plotId});
    x.xdotool({"key", "alt+c"});
    ASSERT_TRUE(waitFor([&] { return !plotShown(); }));
    x.xdotool({"windowfocus", "--sync", editorId});
    x.xdotool({"key", "alt+a"});
    ASSERT_TRUE(waitFor([&] {
        CueFile f;
        if (!f.open(show)) return false;
        const CueRecord r = f.read(0);
        return r.StopTime > 0;
    }));
    CueFile f;
    ASSERT_TRUE(f.open(show));
    const CueRecord r = f.read(0);
    // One column is 20 s / 476; the times name the markers' frames.
    EXPECT_NEAR(r.StartTime, 100 * 20.0 / 476, 0.05);
    EXPECT_NEAR(r.StopTime, 350 * 20.0 / 476, 0.05);

    // SIGTERM with the editor still open closes the program, editor and all,
    // through its ordinary close (not the forced end after the grace period).
    ASSERT_FALSE(
        x.xdotool({"search", "--onlyvisible", "--name", "Edit an existing Cue"}).isEmpty());
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
