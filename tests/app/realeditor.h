// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real program on a private X server with its cue editor: the show, the
// start, where rows and the editor's controls are on the screen, and the
// pictures kept for a person to look at (set TAVREL_SCREENSHOT_DIR).
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/editor/tcuefileform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

struct RealEditor : ::testing::Test {
    TestDir dir;
    QString ini = dir.path("tavrel.ini");
    std::unique_ptr<XServer> x;
    QProcess program;
    QString mainId;
    QString showFile;           // the show to open; empty: writeShow()
    bool windowManager = false; // start() runs openbox on the display
    QSize screen{1280, 1024};
    int repeatDelayMs = 300; // the X server's key auto-repeat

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
        x = std::make_unique<XServer>(screen, repeatDelayMs);
        ASSERT_TRUE(x->running());
        if (windowManager) {
            ASSERT_TRUE(x->startWindowManager()) << "openbox did not start";
        }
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
    // Where the editor's control `name` is on the screen, for the editor
    // window `editorId` (an editor of the same size laid out here tells).
    QPoint editorControlOnScreen(const QString& editorId, const char* name) {
        const QRect shown = x->windowGeometry(editorId);
        TTavrelForm probe(dir.path("probe.ini"));
        auto* editor = new Tcuefileform(&probe);
        editor->resize(shown.size());
        editor->show();
        QTest::qWait(50);
        auto* control = editor->findChild<QWidget*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        const QPoint p =
            control ? shown.topLeft() + control->mapTo(editor, control->rect().center()) : QPoint();
        editor->hide();
        return p;
    }
    void clickAt(QPoint p) {
        x->xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        x->xdotool({"click", "1"});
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
