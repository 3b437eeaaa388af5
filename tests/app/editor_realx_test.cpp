// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor of the real program on a real X server: the right button on
// a row opens it, its keys work,
// and pictures of it are kept for a person to look at (set
// TAVREL_SCREENSHOT_DIR to keep them).
#include "app/realeditor.h"

// Light and Black, on a laptop's 1280x720 and a 1920x1080 screen under a
// window manager: the editor for a sound, a video and a MIDI cue, each left
// again with Escape. The editor lies wholly on the screen, title bar and all,
// and keeps one height whatever the cue. The pictures go to
// TAVREL_SCREENSHOT_DIR, else to "screenshots" in the test's folder.
class EditorPictures : public RealEditor, public ::testing::WithParamInterface<QSize> {};

TEST_P(EditorPictures, OfASoundAVideoAndAMidiCueInLightAndBlack) {
    screen = GetParam();
    windowManager = true;
    const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    for (int scheme : {0, 2}) {
        SCOPED_TRACE(scheme);
        start(scheme);
        const char* kinds[] = {"sound", "video", "midi"};
        int height = -1;
        for (int row = 0; row < 3; ++row) {
            const QString id = openRowInEditor(row);
            ASSERT_FALSE(id.isEmpty()) << "no editor for row " << row;
            QThread::msleep(400);
            const QRect frame = x->frameGeometry(id);
            const QImage picture = x->screenshot().copy(frame);
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(frame))
                << kinds[row] << ": the editor leaves the screen " << frame.x() << "," << frame.y()
                << " " << frame.width() << "x" << frame.height();
            if (height < 0) height = frame.height();
            EXPECT_EQ(frame.height(), height) << kinds[row] << ": the editor changed its height";
            const QString folder = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR", "screenshots");
            QDir().mkpath(folder);
            picture.save(QStringLiteral("%1/editor-%2-%3-%4.png")
                             .arg(folder, kinds[row], scheme ? "black" : "light", size));
            x->xdotool({"key", "Escape"});
            ASSERT_TRUE(waitFor([&] { return !editorShown(); }));
        }
        stop();
        x.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, EditorPictures,
                         ::testing::Values(QSize(1280, 720), QSize(1920, 1080)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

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
    // From the call box: the description, the file, "Browse for File", then
    // "Cue #" (its text selected).
    x->xdotool({"key", "Tab", "Tab", "Tab", "Tab"});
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
