// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor's audition on a null card that the test pulls by hand:
// "&Test" plays the cue as saved from its start time, the meters follow the
// sound and fall to 0 when it ends, and the level and equaliser controls are
// heard at once. Also "Set Cue Add Defaults" applying its values.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/nullcardsound.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/control/oscremote.h"
#include "tavrel/editor/ledmeter.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tdefaultsform.h"
#include "tavrel/playback/levelcontrols.h"
#include "tavrel/playback/playbackengine.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Puts the real main window and its cue editor on an audio backend without hardware, where sound
// moves on only when a test pulls it. A test writes its media, calls open() to save and load a
// show, calls edit() for one row, and then works the editor's own buttons and sliders. It judges
// the result by the samples gathered in `heard`, by the widgets, or by reading the show file again
// from disk. play() adds to `heard`, so a test that wants only the latest sound clears it or looks
// at its last milliseconds.
struct AuditionWindow : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    // Not owned: the constructor moves the backend into the services, so this must not be used
    // once `services` is reset.
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<TTavrelForm> form;
    Tcuefileform* editor = nullptr;
    std::vector<float> heard; // left channel of everything pulled

    // One entry per card, giving its number of speakers: {8, 2} makes an eight-speaker card 0 and
    // a stereo card 1. The raw pointer has to be taken before the move, which leaves `b` null.
    explicit AuditionWindow(std::vector<int> cards = {2}) {
        auto b = std::make_unique<audio::NullBackend>(std::move(cards), 256);
        backend = b.get();
        services = std::make_unique<AppServices>(std::move(b));
    }
    // The order matters. An editor still open after a failed check is left without saving, and the
    // form goes before the services because it was built with a bare pointer to them. The working
    // directory belongs to the whole process, so it is put back for the tests that follow.
    ~AuditionWindow() override {
        if (editor && editor->isVisible()) editor->leaveWithoutSaving();
        if (form) form->close();
        form.reset();
        services.reset();
        QDir::setCurrent(savedCwd);
    }

    // `edit` is called with a row and its record to fill in before the show is written. The ini
    // file has to be written before the form that is given its path. A failed ASSERT here returns
    // from open() only, not from the test that called it.
    void open(int count, const std::function<void(int, CueRecord&)>& edit) {
        const QString path = dir.path("show.cue");
        ASSERT_TRUE(writeTestShow(path, count, edit));
        IniFile(dir.path("tavrel.ini")).writeInteger("Settings", "MasterLevel", 100);
        form = std::make_unique<TTavrelForm>(dir.path("tavrel.ini"), services.get());
        ASSERT_NE(form->playback(), nullptr);
        // The form is the parent and the fixture keeps only a plain pointer, which is not to be
        // used after form.reset().
        editor = new Tcuefileform(form.get());
        form->show();
        form->openShow(path);
        ASSERT_EQ(form->cueShow().rowCount(), count);
        QElapsedTimer t;
        t.start();
        // qWait runs the event loop, which the window needs to finish its first activation. The
        // limit turns a window that never gets there into a failed check instead of a hang.
        while (form->firstActivation() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_FALSE(form->firstActivation());
    }
    // The editor open on `row`, as the right button opens it.
    void edit(int row) {
        form->editRowAt(row, false);
        ASSERT_TRUE(editor->isVisible());
    }
    // Card 0 in each fixture, so play() pulls the eight-speaker card in SurroundAudition.
    audio::NullDevice& device() { return *backend->device(0); }
    // Pulls `ms` of sound in 10 ms steps while the window's events run.
    void play(int ms) { pullSound(device(), ms, heard); }
    // The `::` is needed: this member hides the free function of the same name.
    float lastPeak(int ms) const { return ::lastPeak(heard, ms); }
    QPushButton* button(const char* name) { return editor->findChild<QPushButton*>(name); }
    QSlider* slider(const char* name) { return editor->findChild<QSlider*>(name); }
    QTimer* meterTimer() { return editor->findChild<QTimer*>("meterTimer"); }
};

} // namespace

TEST_F(AuditionWindow, TestPlaysTheCueFromItsStartTime) {
    const QString index = writeIndexWav(dir, "index.wav", 3 * 44100);
    open(2, [&](int, CueRecord& r) {
        r.File = index;
        // FrameOf reads the position out of the sample's value, so a fade, which scales the
        // samples, would falsify it.
        r.FadeIn = 0;
        r.StartTime = 1.5;
    });
    edit(1);
    button("btnTest")->click();
    EXPECT_TRUE(editor->testing());
    EXPECT_TRUE(form->playback()->rowState(1).CuePlaying);
    EXPECT_FALSE(form->playback()->rowState(0).CuePlaying);
    play(20);
    long long first = -1;
    // Zero samples carry no position and are skipped. If nothing sounded, `first` stays -1 and the
    // check below fails.
    for (float s : heard)
        if (s != 0) {
            first = FrameOf(s);
            break;
        }
    // 1.5 s at 44100 frames a second is frame 66150; two frames either way are allowed.
    EXPECT_NEAR(double(first), 1.5 * 44100, 2.0);
    EXPECT_NE(button("btnTest")->styleSheet().indexOf("lime"), -1);

    button("btnStop")->click();
    EXPECT_FALSE(editor->testing());
    EXPECT_FALSE(form->playback()->rowState(1).CuePlaying);
    EXPECT_FALSE(meterTimer()->isActive());
    EXPECT_EQ(form->selRow(), 1) << "the advance stays where it was";
}

TEST_F(AuditionWindow, MetersReadTheLevelAndFallToZeroWhenTheCueEnds) {
    const QString sine = writeSineWav(dir, "sine.wav", int(0.8 * 44100), 1000, 2); // -6 dBFS
    open(1, [&](int, CueRecord& r) {
        r.File = sine;
        r.FadeIn = 0;
    });
    edit(0);
    button("btnTest")->click();
    ASSERT_TRUE(meterTimer()->isActive());
    EXPECT_EQ(meterTimer()->interval(), 45);
    play(300);
    // The sine peaks at half of full scale, which the meter shows as 50. Only 300 of its 800 ms
    // have been pulled, so the cue is still sounding.
    EXPECT_NEAR(editor->meter(0)->value(), 50, 2);
    EXPECT_NEAR(editor->meter(1)->value(), 50, 2);

    QElapsedTimer t;
    t.start();
    // Each round pulls more sound and also runs events, so the meter timer can fire and notice the
    // end. Both the stop and the zeros are checked, since a timer that stopped without a last
    // update would leave the bars standing.
    while (meterTimer()->isActive() && t.elapsed() < 20000)
        play(50);
    EXPECT_FALSE(meterTimer()->isActive()) << "the meter timer runs on after the end";
    EXPECT_EQ(editor->meter(0)->value(), 0);
    EXPECT_EQ(editor->meter(1)->value(), 0);
}

TEST_F(AuditionWindow, StartSliderAndEqualiserAreHeardAtOnce) {
    const QString sine = writeSineWav(dir, "sine.wav", 10 * 44100, 1000, 2);
    open(1, [&](int, CueRecord& r) {
        r.File = sine;
        r.FadeIn = 0;
    });
    edit(0);
    editor->setLinked(true, true);
    button("btnTest")->click();
    play(100);
    EXPECT_NEAR(lastPeak(50), 0.5, 0.02);

    slider("RxSlider1")->setValue(50); // the operator's move: linked, both follow
    EXPECT_EQ(slider("RxSlider2")->value(), 50);
    play(40);
    // Half of the 0.5 peak heard before. Only the last 20 of the 40 ms pulled are judged, which
    // leaves out the change itself.
    EXPECT_NEAR(lastPeak(20), 0.25, 0.02);

    slider("Slider3")->setValue(-15); // the 1000 Hz band
    play(200);
    // The limit is 0.075, against 0.25 before the cut. Pulling 200 ms and judging the last 50
    // gives the filter time to settle.
    EXPECT_LT(lastPeak(50), 0.25 * 0.3) << "the band cut is not heard";
    slider("Slider3")->setValue(0);
    play(200);
    EXPECT_NEAR(lastPeak(50), 0.25, 0.02);
}

TEST_F(AuditionWindow, TestOfAChangedCueSavesItFirstAndStaysOpen) {
    const QString sine = writeSineWav(dir, "sine.wav", 10 * 44100, 1000, 2);
    open(1, [&](int, CueRecord& r) {
        r.File = sine;
        r.FadeIn = 0;
    });
    edit(0);
    editor->setLinked(true, true);
    slider("RxSlider1")->setValue(40);
    button("btnTest")->click();
    EXPECT_TRUE(editor->isVisible()) << "the save of a test leaves the editor open";
    CueFile f;
    ASSERT_TRUE(f.open(dir.path("show.cue")));
    // Read from the file on disk, not from the window, so this proves the save. The sound agrees
    // below: 0.5 at level 40 peaks at 0.2.
    EXPECT_EQ(f.read(0).LevelL, 40);
    play(60);
    EXPECT_NEAR(lastPeak(20), 0.2, 0.02);
}

// Test again while the cue sounds: it starts again, once.
TEST_F(AuditionWindow, TestAgainRestartsTheCueInsteadOfDoublingIt) {
    const QString index = writeIndexWav(dir, "index.wav", 5 * 44100);
    open(1, [&](int, CueRecord& r) {
        r.File = index;
        r.FadeIn = 0;
    });
    edit(0);
    button("btnTest")->click();
    play(500);
    button("btnTest")->click();
    // Drops the first run, so the last sample belongs to what sounds after the second click.
    heard.clear();
    play(30);
    ASSERT_FALSE(heard.empty());
    // 30 ms from the start is about frame 1323, well under the limit of 4410. A first run that
    // simply went on would be near frame 23373.
    EXPECT_LT(FrameOf(heard.back()), 44100 / 10) << "not from the start, or two copies";
}

// A test that was not stopped ends with the editor: the next opening saves
// and leaves as usual.
TEST_F(AuditionWindow, LeavingEndsTheTest) {
    const QString sine = writeSineWav(dir, "sine.wav", 10 * 44100, 1000, 2);
    open(2, [&](int, CueRecord& r) {
        r.File = sine;
        r.FadeIn = 0;
    });
    edit(0);
    button("btnTest")->click();
    ASSERT_TRUE(editor->testing());
    editor->exitButton()->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(meterTimer()->isActive());
    // The same editor object opens again, so a test state left over from row 0 would show here.
    edit(1);
    EXPECT_FALSE(editor->testing());
    editor->saveButton()->click();
    EXPECT_FALSE(editor->isVisible()) << "the save kept the editor as during a test";
}

// The mouse wheel over an end slider: one step per notch, added up until it
// makes a whole unit.
TEST_F(AuditionWindow, WheelOverAnEndSliderMovesItByTheWheelStep) {
    const QString sine = writeSineWav(dir, "sine.wav", 44100, 1000, 2);
    open(1, [&](int, CueRecord& r) { r.File = sine; });
    edit(0);
    editor->setLinked(false, false);
    QSlider* end = slider("RxSlider3");
    end->setValue(50);
    const SliderWheel expected(QApplication::wheelScrollLines());
    // Enough notches for one whole unit at the desktop's own scroll setting. Dividing 0.99 instead
    // of 1 allows for rounding: a step of 0.333 gives 3 notches, where 1 would give 4.
    const int notches = expected.step() >= 0.99 ? 1 : int(std::ceil(0.99 / expected.step()));
    auto notch = [&](int delta) {
        // Qt reports one notch of a common wheel as 120, negative when turned towards the user.
        QWheelEvent e(QPointF(5, 5), end->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(end, &e);
    };
    for (int i = 0; i < notches; ++i)
        notch(-120);
    EXPECT_EQ(end->value(), 49);
    for (int i = 0; i < notches; ++i)
        notch(120);
    EXPECT_EQ(end->value(), 50);
}

struct SurroundAudition : AuditionWindow {
    SurroundAudition() : AuditionWindow({8, 2}) {}
};

TEST_F(SurroundAudition, ATwoSpeakerCardDisablesTheSurroundBoxes) {
    const QString sine = writeSineWav(dir, "sine.wav", 44100, 1000, 2);
    open(1, [&](int, CueRecord& r) { r.File = sine; });
    edit(0);
    auto box = [&](const char* name) { return editor->findChild<QCheckBox*>(name); };
    QComboBox* cards = editor->findChild<QComboBox*>("cardpick");
    ASSERT_EQ(cards->count(), 2);
    // Ticked first, so the change of card has to clear the box as well as disable it.
    box("Sspkr")->setChecked(true);

    editor->cardChosen(1);
    EXPECT_EQ(editor->findChild<QGroupBox*>("outputGroup")->title(), "Speakers (2)");
    EXPECT_FALSE(box("Sspkr")->isChecked());
    for (const char* name :
         {"Rspkr", "Cspkr", "Sspkr", "Mono3", "Mono4", "Mono5", "Mono6", "Mono7", "Mono8"})
        EXPECT_FALSE(box(name)->isEnabled()) << name;
    for (const char* name : {"AllSpkr", "Fspkr", "Mono1", "Mono2"})
        EXPECT_TRUE(box(name)->isEnabled()) << name;

    editor->cardChosen(0);
    EXPECT_EQ(editor->findChild<QGroupBox*>("outputGroup")->title(), "Speakers (8)");
    for (const char* name : {"Rspkr", "Cspkr", "Sspkr", "Mono5", "Mono8"})
        EXPECT_TRUE(box(name)->isEnabled()) << name;
    EXPECT_EQ(editor->values().card, 0);
}

namespace {
// A UDP port that nothing uses now.
int freeUdpPort() {
    QUdpSocket probe;
    // Port 0 lets the system choose a free port. The socket closes on return, which releases the
    // port for the program under test.
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
} // namespace

// "Set Cue Add Defaults": Save applies the advance wait and the OSC ports at
// once (a remote command reaches the new port, no longer the old one), and
// "Set Cues " sets the device of every cue, which new cues then take.
TEST_F(SurroundAudition, DefaultsSaveAppliesAtOnceAndSetCuesSetsEveryDevice) {
    const int oldPort = freeUdpPort(), newPort = freeUdpPort();
    ASSERT_NE(oldPort, newPort);
    IniFile(dir.path("tavrel.ini")).writeInteger("Settings", "OSCListen", oldPort);
    const QString sine = writeSineWav(dir, "sine.wav", 44100, 1000, 2);
    open(4, [&](int, CueRecord& r) {
        r.File = sine;
        r.Card = "0";
    });
    auto* defaults = new TDefaultsForm(form.get());
    QAction* item = nullptr;
    for (QAction* a : form->findChildren<QAction*>())
        if (a->text() == "Set Cue Add Defaults") item = a;
    ASSERT_NE(item, nullptr);
    // Queued before the trigger, because trigger() does not return until the dialog closes; this
    // runs inside the dialog's own event loop. The captured locals are still alive then.
    QTimer::singleShot(0, defaults, [&] {
        ASSERT_TRUE(defaults->isVisible());
        EXPECT_EQ(defaults->findChild<QLineEdit*>("OSCListen")->text(), QString::number(oldPort));
        QComboBox* cards = defaults->findChild<QComboBox*>("cardpick");
        EXPECT_EQ(cards->count(), 2);
        cards->setCurrentIndex(1);
        defaults->findChild<QPushButton*>("setsound")->click();
        EXPECT_TRUE(defaults->isVisible()) << "Set Cues keeps the dialog";
        // Deliberately low: the timer and the ini file are both expected to hold 10 after Save.
        defaults->findChild<QLineEdit*>("BumpWait")->setText("3");
        defaults->findChild<QCheckBox*>("AddControl")->setChecked(true);
        defaults->findChild<QLineEdit*>("OSCListen")->setText(QString::number(newPort));
        defaults->findChild<QPushButton*>("btnSave")->click();
    });
    item->trigger(); // modal until Save
    EXPECT_FALSE(defaults->isVisible());

    CueFile f;
    ASSERT_TRUE(f.open(dir.path("show.cue")));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.read(i).Card, "1") << i;
    // The setting counts cards from 1, while the picker and the cue's Card count from 0: picking
    // index 1 gives Card "1" and Device 2.
    EXPECT_EQ(form->settings().Device, 2);
    form->btnAddClick();
    EXPECT_EQ(editor->values().card, 1) << "a new cue takes the device";
    editor->leaveWithoutSaving();
    EXPECT_EQ(form->timers().interval(PlaybackEngine::AdvTimer), 10);
    EXPECT_TRUE(form->settings().AddControl);
    for (QAction* a : form->findChildren<QAction*>()) {
        if (a->text() == "Add Control cue") {
            EXPECT_TRUE(a->isChecked()) << "the menu's check";
        }
    }
    EXPECT_EQ(IniFile(dir.path("tavrel.ini")).readInteger("Settings", "BumpWait", 0), 10);

    form->selectRow(0);
    QUdpSocket sender;
    // The old port is tried first, while row 0 is selected. After the new port has moved the
    // selection to row 2, a command still accepted on the old one would change nothing visible.
    sender.writeDatagram(oscCueBundle("/tavrel", "goto 3"), QHostAddress::LocalHost, oldPort);
    // Nothing signals that a datagram was ignored, so this waits a fixed time with events running.
    // The new port is polled instead and ends as soon as the row changes.
    QTest::qWait(300);
    EXPECT_EQ(form->selRow(), 0) << "the old port still listens";
    sender.writeDatagram(oscCueBundle("/tavrel", "goto 3"), QHostAddress::LocalHost, newPort);
    QElapsedTimer t;
    t.start();
    while (form->selRow() != 2 && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(form->selRow(), 2) << "the new port does not listen";
}
