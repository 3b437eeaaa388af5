// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor and the list commands, driven through their widgets
// offscreen: clicks and keys on the real controls, records read back from
// the file.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/editor/tcuefileform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

bool waitUntil(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QTest::qWait(10);
    return done();
}

// Runs `act` once the event loop is back after each showing of a window.
class OnShow : public QObject {
public:
    OnShow(QWidget* w, std::function<void()> act) : act_(std::move(act)) {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) QTimer::singleShot(0, this, act_);
        return false;
    }

private:
    std::function<void()> act_;
};

struct EditorWindow : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    QString iniPath = dir.path("tavrel.ini");
    QString showPath = dir.path("show.cue");
    std::unique_ptr<TTavrelForm> form;
    Tcuefileform* editor = nullptr;

    EditorWindow() {
        dir.write("a.wav", "RIFF");
        dir.write("b.wav", "RIFF");
        dir.write("c.wav", "RIFF");
    }
    ~EditorWindow() override {
        if (editor) editor->leaveWithoutSaving();
        form.reset();
        QDir::setCurrent(savedCwd);
    }
    // The window with a show of `count` cues playing a.wav (with a fade, so
    // the end levels are their own), changed by `edit`.
    TTavrelForm& start(int count, const std::function<void(int, CueRecord&)>& edit = {}) {
        form = std::make_unique<TTavrelForm>(iniPath);
        editor = new Tcuefileform(form.get());
        const int master = form->recordContext().masterVolume;
        writeTestShow(showPath, count, [&](int i, CueRecord& r) {
            r.File = "a.wav";
            r.FadeIn = 20;
            r.MasterVolume = master;
            if (edit) edit(i, r);
        });
        form->show();
        form->openShow(showPath);
        return *form;
    }
    CueRecord record(int i) {
        CueFile f;
        EXPECT_TRUE(f.open(showPath));
        return i < f.count() ? f.read(i) : CueRecord{};
    }
    int records() {
        CueFile f;
        return f.open(showPath) ? f.count() : -1;
    }
    QPushButton* button(const char* name) const {
        return form->findChild<QPushButton*>(QLatin1String(name));
    }
    void click(QPushButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(QLineEdit* box, const QString& text) {
        box->clear();
        QTest::keyClicks(box, text);
    }
    QString lastTitle() const {
        return dialogs.messages.empty() ? QString() : dialogs.messages.back().title;
    }
};

} // namespace

TEST_F(EditorWindow, AddOnAnEmptyShowMakesCueOneAndExitWaitsForIt) {
    IniFile(iniPath).writeString("Settings", "AutoIncrement", "1");
    start(0);
    ASSERT_TRUE(button("btnAdd")->isEnabled());
    click(button("btnAdd"));
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Adding a new Cue");
    EXPECT_EQ(editor->callBox()->text(), "S1");

    click(editor->exitButton());
    EXPECT_EQ(lastTitle(), "Unable to Exit");
    EXPECT_TRUE(editor->isVisible());

    type(editor->descriptionBox(), "Rain");
    type(editor->fileBox(), "a.wav");
    click(editor->saveButton());
    EXPECT_FALSE(editor->isVisible());
    ASSERT_EQ(records(), 1);
    EXPECT_EQ(record(0).Description, "S1-Rain");
    EXPECT_EQ(form->cueShow().rowCount(), 1);
}

TEST_F(EditorWindow, AddProposesTheNextCall) {
    IniFile(iniPath).writeString("Settings", "AutoIncrement", "1");
    start(3, [](int i, CueRecord& r) {
        if (i == 2) r.Description = "Q10-Thunder";
    });
    click(button("btnAdd"));
    EXPECT_EQ(editor->callBox()->text(), "Q12");
    EXPECT_EQ(editor->descriptionBox()->text(), "");
}

TEST_F(EditorWindow, InsertAtRowThreeRenumbersLaterReferences) {
    start(6, [](int i, CueRecord& r) {
        if (i == 5) r.File = "5", r.Action = "3"; // cue 6 fades cue 5 out
    });
    form->listClicked(2);
    click(button("btnInsert"));
    EXPECT_EQ(editor->windowTitle(), "Inserting a new Cue");
    type(editor->descriptionBox(), "Door");
    type(editor->fileBox(), "b.wav");
    click(editor->saveButton());
    ASSERT_EQ(records(), 7);
    EXPECT_EQ(record(2).Description, "Door");
    EXPECT_EQ(record(3).Description, "Q3");
    EXPECT_EQ(record(6).File, "6");
}

TEST_F(EditorWindow, EditChangesOnlyTheFieldThatChanged) {
    start(3);
    form->listClicked(1);
    click(button("btnEdit"));
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Edit an existing Cue");
    const QByteArray before = dir.read("show.cue");
    QSlider* left = editor->levelSlider(0);
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Down);
    QTest::keyClick(left, Qt::Key_Down);
    click(editor->saveButton());
    const QByteArray after = dir.read("show.cue");
    ASSERT_EQ(after.size(), before.size());
    QList<int> changed;
    for (int i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) changed << i;
    // LevelR and LevelL of cue 2: 100 -> 98 (a balanced cue's start pair is
    // linked).
    EXPECT_EQ(changed, (QList<int>{416 + 244, 416 + 248}));
    EXPECT_EQ(record(1).LevelL, 98);
    EXPECT_EQ(record(1).LevelR, 98);
}

TEST_F(EditorWindow, DeleteRenumbersTheFadeOfALaterCue) {
    start(9, [](int i, CueRecord& r) {
        if (i == 8) r.File = "7", r.Action = "3";
    });
    form->listClicked(4);
    click(button("btnDelete"));
    EXPECT_TRUE(dialogs.messages.back().text.startsWith("Delete Cue #5?"));
    ASSERT_EQ(records(), 8);
    EXPECT_EQ(record(7).File, "6");
    EXPECT_EQ(form->selRow(), 3);
}

TEST_F(EditorWindow, ARangeCopiedAndPastedLandsInItsOrder) {
    start(6);
    form->listClicked(1);
    form->listShiftPressed();
    form->listClicked(3);
    ASSERT_TRUE(form->listColours().rangeShown());
    click(button("btnCopy"));
    form->listClicked(5);
    click(button("btnPaste"));
    ASSERT_EQ(records(), 9);
    const QStringList expected{"Q1", "Q2", "Q3", "Q4", "Q5", "Q2", "Q3", "Q4", "Q6"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(record(i).Description, expected[i]) << i;
}

TEST_F(EditorWindow, ShiftRightButtonAsksToDeleteThatRow) {
    start(5);
    CueListView* list = form->cueList();
    dialogs.answers = {No};
    const QRect cell = list->cellRect(2, 2);
    QTest::mousePress(list->viewport(), Qt::RightButton, Qt::ShiftModifier, cell.center());
    QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::ShiftModifier, cell.center());
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().title, "Deleting a Cue");
    EXPECT_TRUE(dialogs.messages.back().text.startsWith("Delete Cue #3?"));
    EXPECT_EQ(records(), 5);

    // Without Shift the row opens in the editor.
    QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->descriptionBox()->text(), "Q3");
}

// Three files dropped from a file manager: the editor opens for the first,
// which is saved; the second is left without Exit, and the third never opens.
TEST_F(EditorWindow, DroppedFilesOpenTheEditorInTurn) {
    start(1);
    QStringList opened;
    int step = 0;
    // Each time the editor is shown: the first is saved, the second left
    // with Escape.
    OnShow watcher(editor, [&] {
        // Keys reach the window once it is the active one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == editor; }, 5000));
        opened << editor->fileBox()->text();
        if (step++ == 0)
            QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        else
            QTest::keyClick(editor, Qt::Key_Escape);
    });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.path("a.wav")), QUrl::fromLocalFile(dir.path("b.wav")),
                  QUrl::fromLocalFile(dir.path("c.wav"))});
    QWidget* target = form->cueList()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_TRUE(waitUntil([&] { return step == 2 && !editor->isVisible(); }));
    QTest::qWait(200);
    EXPECT_EQ(opened, (QStringList{"a.wav", "b.wav"})); // in the show's folder: by name
    ASSERT_EQ(records(), 2);
    EXPECT_EQ(record(1).File, "a.wav");
}

// A name of 121 characters is refused by browsing and by a drop on the editor;
// 120 are taken.
TEST_F(EditorWindow, LongNamesByBrowsingAndDropping) {
    start(1);
    click(button("btnAdd"));
    const QString base = dir.root() + '/';
    const QString name120 = base + QString(120 - base.size() - 4, 'x') + ".wav";
    const QString name121 = base + QString(121 - base.size() - 4, 'x') + ".wav";
    ASSERT_EQ(name121.size(), 121);

    dialogs.fileAnswers = {name121};
    click(editor->findChild<QPushButton*>("btnBrowse"));
    EXPECT_EQ(lastTitle(), "Unable to Save");
    EXPECT_EQ(dialogs.messages.back().kind, DialogKind::Error);
    EXPECT_EQ(editor->fileBox()->text(), "");
    dialogs.fileAnswers = {name120};
    click(editor->findChild<QPushButton*>("btnBrowse"));
    EXPECT_EQ(editor->fileBox()->text(), name120);

    dialogs.messages.clear();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(name121)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &drop);
    EXPECT_EQ(lastTitle(), "Unable to Save");
    EXPECT_EQ(dialogs.messages.back().kind, DialogKind::Plain);
    EXPECT_EQ(editor->fileBox()->text(), "");
}

// The panels follow the type: video cues show position and size in the
// reverb's place, Network Video its ports in the power options' place.
TEST_F(EditorWindow, TypePanelsAndLabels) {
    start(1);
    // As after start-up with a MIDI output port open (none exists here, so
    // the program itself settles on "None").
    form->settings().MidiOutPort = "Synth";
    click(button("btnAdd"));
    QComboBox* types = editor->typeList();
    const struct {
        const char* name;
        bool position, network;
        const char* label;
    } cases[] = {{"Normal (Stage)", false, false, "Sound file name or Cue #"},
                 {"Video", true, false, "Video file name or Cue #"},
                 {"Network Video", true, true, "Video file name or Cue #"},
                 {"Midi Output", false, false, "MIDI Command:"},
                 {"OSC Command", false, false, "OSC Command:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        types->setCurrentIndex(types->findText(c.name));
        emit types->activated(types->currentIndex());
        EXPECT_EQ(editor->positionGroup()->isVisible(), c.position);
        EXPECT_EQ(editor->reverbGroup()->isVisible(), !c.position);
        EXPECT_EQ(editor->networkGroup()->isVisible(), c.network);
        EXPECT_EQ(editor->powerGroup()->isVisible(), !c.network);
        EXPECT_EQ(editor->fileLabel()->text(), c.label);
    }
    // Without a lighting port the lighting cue is not offered.
    EXPECT_EQ(types->findText("Tavrel Lighting Cue"), -1);
}

// A MIDI cue's command is checked at save: a wrong MSC command is refused
// with its reason, a right one saved without a word.
TEST_F(EditorWindow, AnMscCommandIsCheckedAtSave) {
    start(1);
    form->settings().MidiOutPort = "Synth";
    click(button("btnAdd"));
    QComboBox* types = editor->typeList();
    types->setCurrentIndex(types->findText("Midi Output"));
    emit types->activated(types->currentIndex());
    EXPECT_TRUE(editor->fileBox()->placeholderText().contains("MSC GO 5"));
    type(editor->descriptionBox(), "Desk");
    type(editor->fileBox(), "MSC JUMP 5");
    click(editor->saveButton());
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages[0].title, "Midi Command problem");
    EXPECT_TRUE(dialogs.messages[0].text.contains("not a valid MSC command"))
        << dialogs.messages[0].text.toStdString();
    form->listClicked(1);
    click(button("btnEdit"));
    ASSERT_TRUE(editor->isVisible());
    editor->fileBox()->clear();
    type(editor->fileBox(), "MSC GO 5 DEVICE 1");
    const auto shown = dialogs.messages.size();
    click(editor->saveButton());
    EXPECT_EQ(dialogs.messages.size(), shown) << lastTitle().toStdString();
    ASSERT_EQ(records(), 2);
    EXPECT_EQ(record(1).File.toLower(), "msc go 5 device 1");
}

TEST_F(EditorWindow, TheCommandGroupWaitsForAShowAndHidesInTheatre) {
    form = std::make_unique<TTavrelForm>(iniPath);
    editor = new Tcuefileform(form.get());
    form->show();
    QGroupBox* group = form->findChild<QGroupBox*>("cueGroup");
    EXPECT_FALSE(group->isEnabled());
    form->setRunMode(1);
    EXPECT_FALSE(group->isVisible());
}

// While no exit is allowed the editor takes the focus back from the main
// window; once it was left, the main window keeps it.
TEST_F(EditorWindow, TheEditorTakesTheFocusBackUntilExit) {
    start(2);
    form->listClicked(0);
    click(button("btnEdit"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == editor; }));
    form->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == editor; }));
    click(editor->exitButton());
    EXPECT_FALSE(editor->isVisible());
    form->activateWindow();
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), form.get());
}

// "New Cue File": a name that exists is refused; a new one is made empty and
// opens the editor for its first cue.
TEST_F(EditorWindow, NewCueFileStartsWithAdd) {
    start(1);
    QAction* item = nullptr;
    for (QAction* a : form->recentMenu()->actions())
        if (a->text() == "New Cue File") item = a;
    ASSERT_NE(item, nullptr);
    dialogs.fileAnswers = {showPath};
    item->trigger();
    EXPECT_EQ(lastTitle(), "Duplicate file name");
    EXPECT_FALSE(editor->isVisible());

    const QString fresh = dir.path("second.cue");
    dialogs.fileAnswers = {fresh};
    item->trigger();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Adding a new Cue");
    EXPECT_EQ(form->cueShow().cueFilePath(), fresh);
    EXPECT_EQ(QFileInfo(fresh).size(), 0);
    EXPECT_EQ(IniFile(iniPath).readString("CueFile", "Last", ""), fresh);
    click(editor->exitButton());
    EXPECT_EQ(lastTitle(), "Unable to Exit");
}

// Save/Add saves the cue and starts the next one at once.
TEST_F(EditorWindow, SaveAddSavesAndStartsTheNextCue) {
    IniFile(iniPath).writeString("Settings", "AutoIncrement", "1");
    start(2, [](int i, CueRecord& r) { r.Description = "Q" + QString::number(i + 1) + "-x"; });
    click(button("btnAdd"));
    EXPECT_EQ(editor->callBox()->text(), "Q4");
    type(editor->descriptionBox(), "Wind");
    type(editor->fileBox(), "c.wav");
    click(editor->findChild<QPushButton*>("btnSaveAdd"));
    ASSERT_EQ(records(), 3);
    EXPECT_EQ(record(2).Description, "Q4-Wind");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Adding a new Cue");
    EXPECT_EQ(editor->callBox()->text(), "Q6");
    EXPECT_EQ(editor->descriptionBox()->text(), "");
}

// Exit asks about unsaved changes; the editor's Delete deletes its cue and
// leaves as Exit does.
TEST_F(EditorWindow, ExitAsksAboutChangesAndDeleteLeaves) {
    start(3);
    const QByteArray before = dir.read("show.cue");
    form->listClicked(1);
    click(button("btnEdit"));
    type(editor->descriptionBox(), "Changed");
    dialogs.answers = {No};
    click(editor->exitButton());
    EXPECT_EQ(lastTitle(), "Unsaved Changes");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(dir.read("show.cue"), before);

    form->listClicked(1);
    click(button("btnEdit"));
    dialogs.answers = {Yes};
    click(editor->findChild<QPushButton*>("btnEditorDelete"));
    EXPECT_TRUE(dialogs.messages.back().text.startsWith("Delete Cue #2?"));
    EXPECT_FALSE(editor->isVisible());
    ASSERT_EQ(records(), 2);
    EXPECT_EQ(record(1).Description, "Q3");
}

// Escape on an edited cue asks as Exit asks: Cancel stays, Yes saves, No
// leaves the file as it was; an unchanged cue is left without a question.
TEST_F(EditorWindow, EscapeOnAnEditedCueAsksAboutTheChanges) {
    start(3);
    const QByteArray before = dir.read("show.cue");
    const auto escape = [&] {
        QWidget* focus = editor->focusWidget();
        QTest::keyClick(focus ? focus : editor, Qt::Key_Escape);
    };
    const struct {
        DialogButton answer;
        bool staysOpen;
        const char* saved;
    } cases[] = {{Cancel, true, "Q2"}, {No, false, "Q2"}, {Yes, false, "Changed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        form->listClicked(1);
        click(button("btnEdit"));
        type(editor->descriptionBox(), "Changed");
        const size_t asked = dialogs.messages.size();
        dialogs.answers = {c.answer};
        escape();
        ASSERT_EQ(dialogs.messages.size(), asked + 1);
        EXPECT_EQ(lastTitle(), "Unsaved Changes");
        EXPECT_EQ(editor->isVisible(), c.staysOpen);
        if (c.staysOpen) {
            EXPECT_EQ(dir.read("show.cue"), before);
            dialogs.answers = {No};
            click(editor->exitButton());
        }
        EXPECT_EQ(record(1).Description, c.saved);
    }
    form->listClicked(1);
    click(button("btnEdit"));
    const size_t asked = dialogs.messages.size();
    escape();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(dialogs.messages.size(), asked);
}

// The equaliser and reverb sliders show their values: gains in dB, the mix
// + 20 (0..20) and the time in ms.
TEST_F(EditorWindow, EffectSlidersShowTheirValues) {
    start(1, [](int, CueRecord& r) {
        r.Eq1 = 6;
        r.Eq5 = -9;
        r.Reverb1 = -8;
        r.Reverb2 = 1200;
    });
    form->listClicked(0);
    click(button("btnEdit"));
    const auto text = [&](const char* name) {
        auto* label = editor->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(text("eqValue1"), "6");
    EXPECT_EQ(text("eqValue3"), "0");
    EXPECT_EQ(text("eqValue5"), "-9");
    EXPECT_EQ(text("reverbMixValue"), "12");
    EXPECT_EQ(text("reverbTimeValue"), "1200 ms");
    editor->findChild<QSlider*>("Reverb1")->setValue(-2);
    EXPECT_EQ(text("reverbMixValue"), "18");
    EXPECT_EQ(editor->findChild<QSlider*>("Slider1")->toolTip(), "80 Hz: 6 dB");
}

// Editing a balanced cue links its start pair, so moving one side moves
// both; Tab from the description goes to the file box, not into "Cue #".
TEST_F(EditorWindow, ABalancedCueIsLinkedAndTabSkipsTheCueNumber) {
    start(1, [](int, CueRecord& r) { r.LevelL = r.LevelR = 80; });
    form->listClicked(0);
    click(button("btnEdit"));
    EXPECT_TRUE(editor->findChild<QCheckBox*>("slinked")->isChecked());
    editor->levelSlider(0)->setValue(60);
    EXPECT_EQ(editor->levelSlider(1)->value(), 60);
    editor->descriptionBox()->setFocus();
    QWidget* next = editor->descriptionBox()->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, editor->fileBox());
}

// A video cue opened in the editor shows the clip's own length in minutes,
// seconds and tenths, not where the cue starts in it.
TEST_F(EditorWindow, AVideoCueShowsItsClipsLength) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2.5", "-pix_fmt",
                        "yuv420p", dir.path("clip.mp4")}));
    start(2, [](int i, CueRecord& r) {
        if (i == 1) r.File = "clip.mp4;100,125", r.CueType = "4";
    });
    form->editRowAt(1, false);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->findChild<QLabel*>("runtime")->text(), "00:02.5");
}

// A sound file entered for a new cue shows its length at once, and its
// start and end become the cue's start and stop times.
TEST_F(EditorWindow, AChosenSoundFileShowsItsLength) {
    start(1);
    const QString tone = writeConstWav(dir, "long tone.wav", 44100 * 5 / 2, 0.1f);
    click(button("btnAdd"));
    auto* runTime = editor->findChild<QLabel*>("runtime");
    ASSERT_NE(runTime, nullptr);
    EXPECT_EQ(runTime->text(), "");
    type(editor->fileBox(), tone);
    emit editor->fileBox()->editingFinished(); // the box is left
    EXPECT_EQ(runTime->text(), "00:02");
    EXPECT_EQ(editor->startTimeBox()->text(), "0");
    EXPECT_EQ(editor->stopTimeBox()->text(), "2.50");
}

// On a two-speaker card the speaker group says so from the start, offers
// only "Front" beside "All / Normal", and a ticked "Front" is stored.
TEST_F(EditorWindow, TheSpeakersOfATwoSpeakerCard) {
    start(1);
    form->listClicked(0);
    click(button("btnEdit"));
    EXPECT_EQ(editor->findChild<QGroupBox*>("outputGroup")->title(), "Speakers (2)");
    const auto box = [&](const char* name) { return editor->findChild<QCheckBox*>(name); };
    EXPECT_TRUE(box("Fspkr")->isEnabled());
    for (const char* lacking : {"Cspkr", "Rspkr", "Sspkr"})
        EXPECT_FALSE(box(lacking)->isEnabled()) << lacking;
    box("Fspkr")->click();
    click(editor->saveButton());
    EXPECT_EQ(record(0).Speakers, 1);
}

// The rules between controls, as the operator meets them.
TEST_F(EditorWindow, RulesBetweenControls) {
    start(2);
    click(button("btnAdd"));
    auto box = [&](const char* name) { return editor->findChild<QCheckBox*>(name); };
    auto list = [&](const char* name) { return editor->findChild<QComboBox*>(name); };
    auto choose = [&](const char* name, const QString& item) {
        QComboBox* c = list(name);
        c->setCurrentIndex(c->findText(item));
        emit c->activated(c->currentIndex());
    };
    type(editor->fileBox(), "a.wav");

    // Actions that need a cue number.
    const struct {
        const char* action;
        const char* text;
    } actions[] = {{"Wait for End", "Wait for End only works with a Cue #."},
                   {"Pause", "Pause only works with a Cue #."},
                   {"Fade Out", "Fade only works with a Cue #."}};
    for (const auto& a : actions) {
        choose("cueaction", a.action);
        EXPECT_EQ(lastTitle(), "File Name conflict");
        EXPECT_EQ(dialogs.messages.back().text, a.text);
    }

    // "Adv at End" on a video cue without a fade time.
    choose("TypeComboBox", "Video");
    type(editor->fadeTimeBox(), "0");
    choose("autoadv", "Adv at End");
    EXPECT_EQ(lastTitle(), "Fade Time needed");

    // An F key makes the cue Independent.
    choose("cuekey", "F3");
    EXPECT_EQ(editor->typeList()->currentText(), "Independent");

    // Loop hides "Fade at End" and clears "Auto Fade".
    QCheckBox* autoFade = box("autofade");
    autoFade->setChecked(true);
    box("loop")->click();
    EXPECT_FALSE(autoFade->isChecked());
    EXPECT_FALSE(autoFade->isEnabled());
    EXPECT_FALSE(editor->findChild<QLineEdit*>("fadetime")->isVisible());
    box("loop")->click();
    EXPECT_TRUE(editor->findChild<QLineEdit*>("fadetime")->isVisible());

    // A fade-out time raises "Fade at End" and turns on "Auto Fade".
    type(editor->findChild<QLineEdit*>("fadetime"), "5");
    type(editor->findChild<QLineEdit*>("OutTime"), "30");
    EXPECT_EQ(editor->findChild<QLineEdit*>("fadetime")->text(), "30");
    EXPECT_TRUE(autoFade->isChecked());

    // "All / Normal" and the other speaker boxes exclude each other.
    box("Fspkr")->click();
    EXPECT_FALSE(box("AllSpkr")->isChecked());
    box("AllSpkr")->click();
    EXPECT_FALSE(box("Fspkr")->isChecked());

    // A text colour equal to the background is not taken.
    choose("BkgColor", "White");
    choose("CueColor", "White");
    EXPECT_EQ(lastTitle(), "Invisible Setting");
    EXPECT_EQ(editor->values().textColor, 0u);
}

// Typing a position into "Cue #" and pressing an arrow moves the cue there
// step by step; every action cue still names the same sound.
TEST_F(EditorWindow, TypedCueNumberMovesTheCueThere) {
    start(9, [](int i, CueRecord& r) {
        if (i == 7) r.File = "7", r.Action = "4"; // cue 8 stops cue 7
        if (i == 8) r.File = "3", r.Action = "3"; // cue 9 fades cue 3
    });
    form->editRowAt(6, false);
    ASSERT_TRUE(editor->isVisible());
    QLineEdit* number = editor->findChild<QLineEdit*>("Cuenum");
    type(number, "2");
    EXPECT_TRUE(editor->movePending());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(number->toolTip(), "Cue will move to this position when an arrow is clicked.");

    click(editor->findChild<QPushButton*>("CueDn")); // away from the target: turns round
    EXPECT_FALSE(editor->isVisible()) << "a move closes the editor";
    const QStringList order{"Q1", "Q7", "Q2", "Q3", "Q4", "Q5", "Q6", "Q8", "Q9"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(record(i).Description, order[i]) << i;
    EXPECT_EQ(record(7).File, "2") << "the stop of cue 7 follows it";
    EXPECT_EQ(record(8).File, "4") << "the fade of cue 3 follows it";
    EXPECT_EQ(form->selRow(), 1);
    EXPECT_EQ(form->cueShow().listRows()[1].description, "Q7");
    EXPECT_TRUE(dialogs.messages.empty()) << lastTitle().toStdString();
}

TEST_F(EditorWindow, ArrowsMoveOneStepOrOnlyCloseAtTheEnds) {
    start(3);
    const QByteArray before = dir.read("show.cue");
    form->editRowAt(0, false);
    click(editor->findChild<QPushButton*>("CueUp"));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(dir.read("show.cue"), before);

    form->editRowAt(1, false);
    click(editor->findChild<QPushButton*>("CueDn"));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(record(2).Description, "Q2");
    EXPECT_EQ(record(1).Description, "Q3");
    EXPECT_EQ(form->selRow(), 1) << "the row the cue had";
}

TEST_F(EditorWindow, MovesWaitForSavedChangesAndExitOffersThePendingMove) {
    start(4);
    form->editRowAt(2, false);
    type(editor->descriptionBox(), "Changed");
    click(editor->findChild<QPushButton*>("CueUp"));
    EXPECT_EQ(lastTitle(), "Cannot be moved yet");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(record(2).Description, "Q3");
    editor->leaveWithoutSaving();

    form->editRowAt(2, false);
    type(editor->findChild<QLineEdit*>("Cuenum"), "1");
    dialogs.answers = {Yes};
    click(editor->exitButton());
    EXPECT_EQ(lastTitle(), "Unsaved Movement");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(record(0).Description, "Q3");
}

TEST_F(EditorWindow, SameCopiesTheCueAboveAndBrightnessZeroWarnsForVideo) {
    start(3, [](int i, CueRecord& r) {
        if (i == 0) r.Description = "A1-Wind", r.Eq2 = 6, r.LevelL = 55;
        if (i == 1) r.CueType = "4", r.File = "clip.mp4;0,10";
        if (i == 2) r.CueType = "9", r.File = "/desk/go";
    });
    form->editRowAt(1, false);
    EXPECT_TRUE(editor->findChild<QPushButton*>("btnSame")->isEnabled());
    click(editor->findChild<QPushButton*>("btnSame"));
    EXPECT_EQ(editor->callBox()->text(), "A1");
    EXPECT_EQ(editor->descriptionBox()->text(), "Wind");
    EXPECT_EQ(editor->values().eq[1], 6);
    EXPECT_EQ(editor->values().levelL, 55);
    EXPECT_EQ(editor->values().type, 4) << "the type stays";

    editor->findChild<QCheckBox*>("elinked")->setChecked(false);
    editor->findChild<QSlider*>("RxSlider3")->setValue(0);
    EXPECT_EQ(lastTitle(), "Video brightness");
    editor->leaveWithoutSaving();

    dialogs.messages.clear();
    form->editRowAt(2, false); // an OSC cue has no brightness
    editor->findChild<QCheckBox*>("elinked")->setChecked(false);
    editor->findChild<QSlider*>("RxSlider3")->setValue(0);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The operator types a timecode into the Time Line box of a cue watching
// cue 0, and picks Timecode as a type: the keys reach the boxes and the cues
// are saved as typed.
TEST_F(EditorWindow, ATimecodeIsTypedIntoTheTimeLineBoxAndTheTimecodeTypeIsOffered) {
    start(2);
    form->listClicked(1);
    click(button("btnEdit"));
    ASSERT_TRUE(editor->isVisible());
    QTest::mouseClick(editor->findChild<QRadioButton*>("TriggerTime"), Qt::LeftButton);
    type(editor->findChild<QLineEdit*>("Stimecue"), "0");
    type(editor->findChild<QLineEdit*>("Stimespot"), "00:00:10:12");
    EXPECT_EQ(editor->findChild<QLineEdit*>("Stimespot")->text(), "00:00:10:12");
    click(editor->saveButton());
    EXPECT_EQ(lastTitle(), QString()) << dialogs.titles().join(", ").toStdString();
    EXPECT_TRUE(record(1).TimeTrigger);
    EXPECT_EQ(record(1).TimeRefCue, 0);
    EXPECT_EQ(record(1).TimeOffset, 10.12f);

    form->listClicked(0);
    click(button("btnEdit"));
    ASSERT_TRUE(editor->isVisible());
    auto* kind = editor->findChild<QComboBox*>("TypeComboBox");
    const int at = kind->findText("Timecode");
    ASSERT_GE(at, 0);
    kind->setCurrentIndex(at);
    type(editor->findChild<QLineEdit*>("Edit2"), "ltc 25 01:00:00:00");
    click(editor->saveButton());
    EXPECT_EQ(record(0).CueType, "10");
    EXPECT_EQ(record(0).File, "ltc 25 01:00:00:00");
}
