// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs of the cue editor and the plot on a real X server, with the
// openbox window manager and without one: each is transient for the window
// that asked, stacked above it, and answers the operator's keys.
#include "app/realeditor.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

struct EditorDialogs : RealEditor, ::testing::WithParamInterface<bool> {
    // The visible dialog (a transient window) named `title`, once it shows;
    // not one of `ownerNot`'s.
    QString waitForDialog(const QString& title, const QString& ownerNot = {}) {
        QString found;
        waitFor(
            [&] {
                const QString ids = x->xdotool({"search", "--onlyvisible", "--name", title});
                for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
                    const QString owner = x->transientFor(id);
                    if (!owner.isEmpty() && owner != ownerNot) found = id;
                }
                return !found.isEmpty();
            },
            20000);
        return found;
    }
    // The window's state as the window manager keeps it (_NET_WM_STATE).
    QString wmState(const QString& id) {
        QProcess p;
        p.setProcessEnvironment(x->environment());
        p.start("xprop", {"-id", id, "_NET_WM_STATE"});
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    bool shown(const QString& id) {
        return x->xdotool({"search", "--onlyvisible", "--name", "."}).split('\n').contains(id);
    }
    // The dialog belongs to `owner`, shows above it and has the keyboard.
    void expectAbove(const QString& dialog, const QString& owner, const QString& picture) {
        ASSERT_FALSE(dialog.isEmpty()) << picture.toStdString() << " did not show";
        EXPECT_EQ(x->transientFor(dialog), owner) << picture.toStdString();
        EXPECT_TRUE(waitFor([&] { return x->stackedAbove(dialog, owner); }, 10000))
            << picture.toStdString() << " is under its window";
        EXPECT_TRUE(waitFor([&] { return x->xdotool({"getwindowfocus"}) == dialog; }, 10000))
            << picture.toStdString() << " has no keyboard";
        // The window that stays on top does not while its dialog is open.
        if (GetParam()) {
            EXPECT_TRUE(waitFor([&] { return !wmState(owner).contains("ABOVE"); }, 10000))
                << wmState(owner).toStdString();
        }
        QThread::msleep(200);
        keep(x->screenshot(), picture + (GetParam() ? "-openbox" : "-nowm"));
    }
};

} // namespace

TEST_P(EditorDialogs, EachDialogShowsAboveItsWindowAndAnswersKeys) {
    windowManager = GetParam();
    // A key that a loaded machine holds down long would repeat into the
    // window under a closed dialog.
    repeatDelayMs = 10000;
    const QString tone = writeConstWav(dir, "tone.wav", 44100, 0.2f);
    dir.write("Broken.wav", "RIFF, but no sound in it");
    QDir(dir.root()).mkpath("Songs");
    showFile = dir.path("dialogs.cue");
    ASSERT_TRUE(writeTestShow(showFile, 2, [&](int i, CueRecord& r) {
        r.Description = "Q" + QString::number(i + 1) + "-Tone";
        r.File = tone;
    }));
    start(0);

    // "Browse for File": the file dialog over the editor; Escape closes it.
    QString editor = openRowInEditor(0);
    ASSERT_FALSE(editor.isEmpty());
    clickAt(editorControlOnScreen(editor, "btnBrowse"));
    const QString browse = waitForDialog("Select Sound or Video file");
    expectAbove(browse, editor, "dialog-browse");
    x->xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !shown(browse); }));
    // (A search made while the dialog's windows are destroyed can miss windows.)
    EXPECT_TRUE(waitFor([&] { return editorShown(); }, 5000));
    EXPECT_FALSE(dir.read("LogFile.txt").contains("EditActive false at Close"));
    if (GetParam()) {
        EXPECT_TRUE(waitFor([&] { return wmState(editor).contains("ABOVE"); }));
    }

    // Exit with a changed description: "Unsaved Changes"; No leaves.
    clickAt(editorControlOnScreen(editor, "Edit1"));
    x->xdotool({"type", "x"});
    x->xdotool({"key", "alt+e"});
    const QString unsaved = waitForDialog("Unsaved Changes");
    expectAbove(unsaved, editor, "dialog-unsaved-changes");
    x->xdotool({"key", "alt+n"});
    EXPECT_TRUE(waitFor([&] { return !editorShown(); }));

    // The plot of a file that does not play: its box over the plot; Return
    // answers it and the plot closes.
    editor = openRowInEditor(0);
    ASSERT_FALSE(editor.isEmpty());
    clickAt(editorControlOnScreen(editor, "Edit2"));
    x->xdotool({"key", "ctrl+a"});
    x->xdotool({"type", dir.path("Broken.wav")});
    x->xdotool({"key", "Tab"});
    clickAt(editorControlOnScreen(editor, "btnStartStop"));
    const QString cant = waitForDialog("^Plot$", editor);
    ASSERT_FALSE(cant.isEmpty());
    const QString plot = x->transientFor(cant);
    EXPECT_NE(plot, editor) << "the plot's box belongs to the plot";
    EXPECT_EQ(x->transientFor(plot), editor) << "the plot belongs to the editor";
    EXPECT_TRUE(x->stackedAbove(plot, editor)) << "the plot is under the editor";
    expectAbove(cant, plot, "dialog-plot-error");
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !shown(cant) && !shown(plot); }));
    ASSERT_TRUE(editorShown());

    // Save with a folder as the file: the folder question over the editor.
    clickAt(editorControlOnScreen(editor, "Edit2"));
    x->xdotool({"key", "ctrl+a"});
    x->xdotool({"type", dir.path("Songs")});
    x->xdotool({"key", "alt+a"});
    const QString folder = waitForDialog("No Sound file selected");
    expectAbove(folder, editor, "dialog-folder-question");
    x->xdotool({"key", "alt+n"});
    EXPECT_TRUE(waitFor([&] { return !shown(folder); }));
}

INSTANTIATE_TEST_SUITE_P(Desktop, EditorDialogs, ::testing::Bool(), [](const auto& info) {
    return info.param ? "Openbox" : "NoWindowManager";
});

// The right button on an Auto Play OSC cue, then Save: the editor wrote that
// cue and left the next one ("Tone") as it was, and no datagram left for the
// OSC peer until the operator selected the marker cue. Escape that closes
// the type list only closes the list.
TEST_P(EditorDialogs, EditingAnAutoPlayOscCueSendsNothingAndKeepsTheNextCue) {
    windowManager = GetParam();
    repeatDelayMs = 10000;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    IniFile(ini).writeInteger("Settings", "OSCSend", peer.localPort());
    const QString tone = writeConstWav(dir, "tone.wav", 44100, 0.2f);
    showFile = dir.path("osc.cue");
    ASSERT_TRUE(writeTestShow(showFile, 3, [&](int i, CueRecord& r) {
        const char* descriptions[] = {"Mixer scene", "Tone", "Marker"};
        r.Description = descriptions[i];
        r.File = i == 0 ? "/mixer/scene 4" : i == 1 ? tone : "/marker/done";
        if (i != 1) r.CueType = "9", r.AutoPlay = "1";
    }));
    QStringList received;
    const auto waitForDatagram = [&](const QString& address) {
        return waitFor([&] {
            while (peer.hasPendingDatagrams())
                received << QString::fromLatin1(peer.receiveDatagram().data());
            peer.waitForReadyRead(50);
            return received.filter(address).size() > 0;
        });
    };
    const auto dump = [&] {
        QProcess p;
        p.start(TAVREL_SHOW_BIN, {"dump", showFile});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    };
    start(0);
    // The start selects the first cue, which plays by itself once.
    ASSERT_TRUE(waitForDatagram("/mixer"));
    const QStringList before = dump();
    received.clear();

    ASSERT_FALSE(openRowInEditor(0).isEmpty());
    QThread::msleep(300);
    x->xdotool({"key", "alt+a"});
    ASSERT_TRUE(waitFor([&] { return !editorShown(); }));
    clickAt(rowOnScreen(2));
    ASSERT_TRUE(waitForDatagram("/marker"));
    EXPECT_EQ(received.filter("/mixer").size(), 0) << "the editing sent the OSC cue";
    const QStringList after = dump();
    ASSERT_GE(after.size(), 3);
    EXPECT_EQ(after[1], before[1]) << "the save wrote over the next cue";
    EXPECT_TRUE(after[0].contains("Description=Mixer scene")) << after[0].toStdString();

    const QString editor = openRowInEditor(1);
    ASSERT_FALSE(editor.isEmpty());
    const auto windows = [&] {
        return x->xdotool({"search", "--onlyvisible", "--class", "tavrel"}).split('\n').size();
    };
    const qsizetype shownBefore = windows();
    clickAt(editorControlOnScreen(editor, "TypeComboBox"));
    ASSERT_TRUE(waitFor([&] { return windows() > shownBefore; })) << "the type list did not open";
    x->xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return windows() == shownBefore; }));
    QThread::msleep(300);
    EXPECT_TRUE(editorShown()) << "Escape on the open list left the editor";
    x->xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !editorShown(); }));
}
