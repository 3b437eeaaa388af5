// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor of the real program on a real X server: the right button on
// a row opens it, its keys work,
// and pictures of it are kept for a person to look at (set
// TAVREL_SCREENSHOT_DIR to keep them).
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct RealEditor : ::testing::Test {
    TestDir dir;
    QString ini = dir.path("tavrel.ini");
    std::unique_ptr<XServer> x;
    QProcess program;
    QString mainId;
    QString showFile; // the show to open; empty: writeShow()

    ~RealEditor() override { stop(); }
    // Ends the program as the desktop would, so that it closes the video
    // player it started for the show's video cue.
    void stop() {
        if (program.state() == QProcess::NotRunning) return;
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
    // A sound cue, a video cue and a MIDI cue.
    QString writeShow() {
        const QString tone = writeConstWav(dir, "tone.wav", 44100, 0.2f);
        // A real clip: selecting the video cue prepares it on the player.
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=160x120:r=25:d=13", "-pix_fmt",
                            "yuv420p", dir.path("intro.mp4")}));
        const QString path = dir.path("show.cue");
        EXPECT_TRUE(writeTestShow(path, 3, [&](int i, CueRecord& r) {
            const char* descriptions[] = {"Q1-Thunder roll", "V1-Intro film", "M1-Desk scene"};
            r.Description = descriptions[i];
            r.FadeIn = 20;
            if (i == 0) r.File = "tone.wav";
            if (i == 1) r.File = "intro.mp4;0,125", r.CueType = "4", r.Level2L = 90;
            if (i == 2) r.File = "c2.10", r.CueType = "6";
        }));
        return path;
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
    void start(int scheme) {
        IniFile(ini).writeString("Settings", "Logging", "2");
        IniFile(ini).writeString("Settings", "DarkColor", QString::number(scheme));
        // The video cue starts a player: on a bus of this test's own, where
        // its connection raises no message box.
        IniFile(ini).writeString("Settings", "VideoPort", "Windows");
        x = std::make_unique<XServer>(QSize(1280, 1024));
        ASSERT_TRUE(x->running());
        QProcessEnvironment env = x->environment();
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_BUS_DIR", dir.path("bus"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.root());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_TRUE(useFreeNetworkPorts(ini));
        program.start(TAVREL_BIN, {"--settings", ini, showFile.isEmpty() ? writeShow() : showFile});
        ASSERT_TRUE(program.waitForStarted());
        mainId = x->waitForWindow(QFileInfo(showFile.isEmpty() ? "show.cue" : showFile).fileName());
        ASSERT_FALSE(mainId.isEmpty());
        ASSERT_TRUE(waitFor([&] { return dir.read("LogFile.txt").contains("Window settled"); }));
    }
    // Where row `row` of the list is on the screen (a window of the same
    // size laid out in this process tells).
    QPoint rowOnScreen(int row) {
        const QRect main = x->windowGeometry(mainId);
        TTavrelForm probe(dir.path("probe.ini"));
        probe.setGeometry(main);
        probe.show();
        QTest::qWait(50);
        CueListView* list = probe.cueList();
        const QPoint inList =
            list->cellRect(0, 2).center() + QPoint(0, row * std::max(list->rowHeightPx(), 1));
        const QPoint p = main.topLeft() + list->viewport()->mapTo(&probe, inList);
        probe.close();
        return p;
    }
    QString openRowInEditor(int row) {
        const QPoint p = rowOnScreen(row);
        x->xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        x->xdotool({"click", "3"});
        return x->waitForWindow("Edit an existing Cue");
    }
    bool editorShown() {
        return !x->xdotool({"search", "--onlyvisible", "--name", "Edit an existing Cue"}).isEmpty();
    }
    void keep(const QImage& picture, const QString& name) {
        const QString folder = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        picture.save(folder + '/' + name + ".png");
    }
};

} // namespace

// Light and Black: the editor for a sound, a video and a MIDI cue, each
// left again with Escape.
TEST_F(RealEditor, PicturesOfTheEditorInLightAndBlack) {
    for (int scheme : {0, 2}) {
        SCOPED_TRACE(scheme);
        start(scheme);
        const char* kinds[] = {"sound", "video", "midi"};
        for (int row = 0; row < 3; ++row) {
            const QString id = openRowInEditor(row);
            if (id.isEmpty()) x->screenshot().save("/tmp/editor_fail.png");
            ASSERT_FALSE(id.isEmpty()) << "no editor for row " << row;
            QThread::msleep(300);
            const QRect shown = x->windowGeometry(id);
            const QImage picture = x->screenshot().copy(shown);
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(shown)) << "the editor leaves the screen";
            keep(picture,
                 QStringLiteral("editor-%1-%2").arg(kinds[row], scheme ? "black" : "light"));
            x->xdotool({"key", "Escape"});
            ASSERT_TRUE(waitFor([&] { return !editorShown(); }));
        }
        stop();
        x.reset();
    }
}

// The editor's keys: Alt+E leaves it.
TEST_F(RealEditor, AltELeavesTheEditor) {
    start(0);
    const QString id = openRowInEditor(0);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitFor([&] { return x->xdotool({"getwindowfocus"}) == id; }, 10000));
    x->xdotool({"key", "alt+e"});
    EXPECT_TRUE(waitFor([&] { return !editorShown(); }));
    EXPECT_TRUE(dir.read("LogFile.txt").contains("EditActive false at Close"));
}

// The operator types 2 into "Cue #" of cue 7 and presses "Move Up" with the
// keyboard: the cue moves there in five steps and the stop of cue 7 still
// names it.
TEST_F(RealEditor, TypedCueNumberMovesTheCue) {
    const QString tone = writeConstWav(dir, "tone.wav", 4410, 0.2f);
    showFile = dir.path("moves.cue");
    ASSERT_TRUE(writeTestShow(showFile, 8, [&](int i, CueRecord& r) {
        r.Description = "Q" + QString::number(i + 1) + "-Tone";
        r.File = tone;
        if (i == 7) r.File = "7", r.Action = "4", r.CueType = "2";
    }));
    start(0);
    const QString id = openRowInEditor(6);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitFor([&] { return x->xdotool({"getwindowfocus"}) == id; }, 10000));
    QThread::msleep(200);
    // From the call box: the description, then "Cue #" (its text selected).
    x->xdotool({"key", "Tab", "Tab"});
    x->xdotool({"type", "2"});
    x->xdotool({"key", "Tab", "space"}); // "Move Up"
    ASSERT_TRUE(waitFor([&] { return !editorShown(); }));
    CueFile f;
    ASSERT_TRUE(f.open(showFile));
    const QStringList order{"Q1", "Q7", "Q2", "Q3", "Q4", "Q5", "Q6", "Q8"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.read(i).Description, order[i] + "-Tone") << i;
    EXPECT_EQ(f.read(7).File, "2");
}

// The defaults dialog from the Options menu, by the keyboard; its picture
// kept for a person to look at.
TEST_F(RealEditor, DefaultsDialogFromTheOptionsMenu) {
    const QString tone = writeConstWav(dir, "tone.wav", 4410, 0.2f);
    showFile = dir.path("opts.cue");
    ASSERT_TRUE(writeTestShow(showFile, 2, [&](int, CueRecord& r) { r.File = tone; }));
    IniFile(ini).writeString("Settings", "OSCAddress", "/stage");
    start(0);
    const auto windows = [&] {
        return x->xdotool({"search", "--onlyvisible", "--class", "tavrel"}).split('\n').size();
    };
    const qsizetype before = windows();
    x->xdotool({"windowfocus", "--sync", mainId});
    x->xdotool({"key", "alt+o"});
    ASSERT_TRUE(waitFor([&] { return windows() > before; })) << "the Options menu did not open";
    for (int i = 0; i < 7; ++i)
        x->xdotool({"key", "Down"});
    x->xdotool({"key", "Return"});
    const QString id = x->waitForWindow("^Defaults$");
    ASSERT_FALSE(id.isEmpty());
    QThread::msleep(300);
    const QImage picture = x->screenshot().copy(x->windowGeometry(id));
    ASSERT_FALSE(picture.isNull());
    keep(picture, QStringLiteral("defaults-dialog"));
    x->xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] {
        return x->xdotool({"search", "--onlyvisible", "--name", "^Defaults$"}).isEmpty();
    }));
}

// Alt+T auditions the open cue through the playback engine; Alt+S stops it.
TEST_F(RealEditor, AltTTestsAndAltSStopsTheCue) {
    const QString tone = writeConstWav(dir, "long.wav", 10 * 44100, 0.2f);
    showFile = dir.path("audition.cue");
    ASSERT_TRUE(writeTestShow(showFile, 2, [&](int i, CueRecord& r) {
        r.Description = "Q" + QString::number(i + 1) + "-Tone";
        r.File = tone;
    }));
    start(0);
    const QString id = openRowInEditor(1);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitFor([&] { return x->xdotool({"getwindowfocus"}) == id; }, 10000));
    const auto log = [&] { return QString::fromLocal8Bit(dir.read("LogFile.txt")); };
    x->xdotool({"key", "alt+t"});
    ASSERT_TRUE(waitFor([&] { return log().contains("Trigger edit test"); }));
    EXPECT_TRUE(waitFor([&] { return log().contains("Playing\n"); })) << log().toStdString();
    EXPECT_TRUE(log().contains("Playing 2 Action")) << "not the edited cue";
    x->xdotool({"key", "alt+s"});
    EXPECT_TRUE(waitFor([&] { return log().contains("Edit test stopped"); }));
    EXPECT_TRUE(editorShown());
    x->xdotool({"key", "alt+e"});
    EXPECT_TRUE(waitFor([&] { return !editorShown(); }));
}
