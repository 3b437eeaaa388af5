// SPDX-License-Identifier: GPL-3.0-or-later
// The main window playing: the transport buttons, the play key and double
// clicks reach the playback engine, and what it decides shows on the list.
// Sound goes to a null card that the test pulls by hand.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/nullcardsound.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/tform3.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/playback/playingcues.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Button = PlaybackView::Button;

struct PlayingWindow : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<TTavrelForm> form;
    std::vector<float> heard; // left channel of everything pulled

    PlayingWindow() {
        auto b = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
        backend = b.get();
        services = std::make_unique<AppServices>(std::move(b));
    }
    ~PlayingWindow() override {
        if (form) form->close();
        form.reset();
        services.reset();
        QDir::setCurrent(savedCwd);
    }

    // Opens a show of cues made by `edit` from new cues with the file `wav`.
    void open(int count, const std::function<void(int, CueRecord&)>& edit) {
        const QString path = dir.path("show.cue");
        ASSERT_TRUE(writeTestShow(path, count, edit));
        // The program's output at full level (the master slider drives it).
        IniFile(dir.path("tavrel.ini")).writeInteger("Settings", "MasterLevel", 100);
        form = std::make_unique<TTavrelForm>(dir.path("tavrel.ini"), services.get());
        ASSERT_NE(form->playback(), nullptr);
        form->show();
        form->openShow(path);
        ASSERT_EQ(form->cueShow().rowCount(), count);
        // The window settles first (its start-up selects the first row).
        QElapsedTimer t;
        t.start();
        while (form->firstActivation() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_FALSE(form->firstActivation());
        form->selectRow(0);
    }
    QString wav(const QString& name, double seconds, float value = 0.5f) {
        return writeConstWav(dir, name, int(seconds * 44100), value);
    }
    audio::NullDevice& device() { return *backend->device(0); }
    PlaybackEngine& pb() { return *form->playback(); }

    // Pulls `ms` of sound in 10 ms steps while the window's events run.
    void play(int ms) { pullSound(device(), ms, heard); }
    float lastPeak(int ms) const { return ::lastPeak(heard, ms); }
    bool playing(int row) { return pb().rowState(row).CuePlaying; }
    TColor typeCell(int row) { return form->listColours().row(row).typeCell.value_or(0xDEAD); }
    void key(Qt::Key k, QEvent::Type type = QEvent::KeyPress, bool repeat = false,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(type, k, mods, QString(), repeat);
        QApplication::sendEvent(form->cueList(), &e);
    }
    // A key pressed and released.
    void tap(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        key(k, QEvent::KeyPress, false, mods);
        key(k, QEvent::KeyRelease, false, mods);
    }
    int slider(const char* name) { return form->findChild<QSlider*>(name)->value(); }
    void click(Button b) { form->transportButton(b)->click(); }
};

TEST_F(PlayingWindow, HeldPlayKeyFiresOnceAndEachPressFiresTheNextCue) {
    const QString tone = wav("tone.wav", 2);
    open(3, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "2"; // Independent: every fired cue sounds on
        r.Advance = "2"; // the list moves on at the start
    });
    EXPECT_EQ(form->transportButton(Button::Play)->text(), "&Play\n#1");

    key(Qt::Key_Return);
    for (int i = 0; i < 3; ++i) { // the key held: X11 repeats release and press
        key(Qt::Key_Return, QEvent::KeyRelease, true);
        key(Qt::Key_Return, QEvent::KeyPress, true);
    }
    play(100);
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(1)) << "a held key fired again";
    EXPECT_EQ(form->selRow(), 1);
    EXPECT_EQ(typeCell(0), 0x00FF00u);
    EXPECT_GT(lastPeak(50), 0.4f);

    key(Qt::Key_Return, QEvent::KeyRelease);
    key(Qt::Key_Return);
    key(Qt::Key_Return, QEvent::KeyRelease);
    play(50);
    EXPECT_TRUE(playing(1));
    EXPECT_FALSE(playing(2));
}

TEST_F(PlayingWindow, DoubleClickAndPlayButtonFireTheSelectedCue) {
    const QString tone = wav("tone.wav", 2);
    open(2, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
        r.Advance = "0";
    });
    QTest::mouseDClick(form->cueList()->viewport(), Qt::LeftButton, {},
                       form->cueList()->cellRect(0, 2).center());
    play(50);
    EXPECT_TRUE(playing(0));

    form->selectRow(1);
    click(Button::Play);
    play(50);
    EXPECT_TRUE(playing(1));
    EXPECT_NEAR(lastPeak(20), 1.0f, 0.01f) << "two cues of 0.5 sound together";
}

TEST_F(PlayingWindow, TransportButtonsPauseResumeStopAndStopAll) {
    const QString tone = wav("tone.wav", 3);
    open(2, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "0";
        r.Advance = "0";
    });
    EXPECT_EQ(form->findChild<QLabel*>("timeLabel")->text(), "00:03");
    click(Button::Play);
    play(100);
    ASSERT_TRUE(playing(0));

    click(Button::Pause);
    play(100);
    EXPECT_EQ(lastPeak(80), 0.0f);
    EXPECT_FALSE(form->transportButton(Button::Play)->isEnabled());
    click(Button::Resume);
    play(100);
    EXPECT_GT(lastPeak(50), 0.4f);

    click(Button::Stop);
    play(100);
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(lastPeak(80), 0.0f);

    EXPECT_FALSE(form->transportButton(Button::Play)->isEnabled());
    form->selectRow(0); // a stopped cue fires again once selected
    click(Button::Play);
    play(50);
    EXPECT_TRUE(playing(0));
    click(Button::StopAll);
    play(100);
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(lastPeak(80), 0.0f);
    EXPECT_FALSE(form->transportButton(Button::Play)->isEnabled());
}

TEST_F(PlayingWindow, TheShowRunsOnByItsEventsThroughTheWindow) {
    const QString shortTone = wav("short.wav", 0.3);
    const QString longTone = wav("long.wav", 2, 0.25f);
    open(3, [&](int i, CueRecord& r) {
        r.File = i == 1 ? longTone : shortTone;
        r.CueType = "0";
        r.Advance = i == 0 ? "1" : "0"; // at the end
        r.AutoPlay = i == 1 ? "1" : "0";
    });
    click(Button::Play);
    QElapsedTimer t;
    t.start();
    while (!playing(1) && t.elapsed() < 10000)
        play(20);

    EXPECT_TRUE(playing(1)) << "the end of cue 1 moved the list on and cue 2 played by itself";
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(form->selRow(), 1);
    play(300);
    EXPECT_NEAR(lastPeak(100), 0.25f, 0.01f);
    EXPECT_FALSE(form->cueList()->timeText(1).isEmpty()) << "the time cell runs";
}

TEST_F(PlayingWindow, NumPadModeCallsCuesByNumber) {
    open(14, [](int, CueRecord& r) { r.File = "0"; }); // wait cues: nothing to load
    form->runModeChosen(2);
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    struct Case {
        std::vector<Qt::Key> keys;
        int row; // selected afterwards
    } cases[] = {
        {{Qt::Key_1, Qt::Key_2}, 11},                      // "1", "2": cue 12
        {{Qt::Key_Period, Qt::Key_0, Qt::Key_3}, 2},       // a leading 0 is ignored
        {{Qt::Key_Period, Qt::Key_End, Qt::Key_Down}, 11}, // Num Lock off: End is 1, Down 2
        {{Qt::Key_Period, Qt::Key_2, Qt::Key_9}, 1},       // "29" is past the end: cleared
        {{Qt::Key_4}, 3},                                  // ... so "4" starts a new number
        {{Qt::Key_Up, Qt::Key_S}, 3},                      // other keys do nothing in this mode
    };
    for (const Case& c : cases) {
        for (Qt::Key k : c.keys)
            tap(k, k == Qt::Key_S ? Qt::NoModifier : pad);
        EXPECT_EQ(form->selRow(), c.row) << "after " << c.keys.size() << " keys";
    }
}

TEST_F(PlayingWindow, LetterFAndArrowKeysOfTheShowModes) {
    const QString tone = wav("tone.wav", 3);
    open(3, [&](int i, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
        r.Advance = "0";
        r.TriggerKey = i == 2 ? 5 : 0; // F5 fires cue 3
    });
    tap(Qt::Key_F6); // nothing assigned to F6: nothing happens
    play(30);
    EXPECT_FALSE(playing(0) || playing(1) || playing(2));
    tap(Qt::Key_F5);
    play(50);
    EXPECT_TRUE(playing(2));
    EXPECT_EQ(form->selRow(), 0) << "the selection stays where it was";

    tap(Qt::Key_Down);
    EXPECT_EQ(form->selRow(), 1);
    tap(Qt::Key_Up);
    EXPECT_EQ(form->selRow(), 0);
    tap(Qt::Key_P); // P plays too
    play(50);
    EXPECT_TRUE(playing(0));
    tap(Qt::Key_A);
    play(60);
    EXPECT_FALSE(form->transportButton(Button::Play)->isEnabled()) << "A pauses";
    tap(Qt::Key_E);
    play(60);
    EXPECT_TRUE(form->transportButton(Button::Play)->isEnabled()) << "E resumes";
    tap(Qt::Key_T);
    play(60);
    EXPECT_FALSE(playing(0) || playing(2)) << "T stops all";
    EXPECT_EQ(lastPeak(40), 0.0f);

    // Alt + Up/Down move the level sliders by 5; linked, the right one follows.
    form->findChild<QCheckBox*>("linked")->setChecked(true);
    tap(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(slider("levelL"), 95);
    EXPECT_EQ(slider("levelR"), 95);
    tap(Qt::Key_Up, Qt::AltModifier);
    tap(Qt::Key_Up, Qt::AltModifier); // not above 100
    EXPECT_EQ(slider("levelL"), 100);
    EXPECT_EQ(form->selRow(), 0) << "Alt + arrows do not move the selection";

    tap(Qt::Key_Return, Qt::AltModifier); // Alt + play key: releases a held video
    play(30);
    EXPECT_FALSE(playing(0));
}

TEST_F(PlayingWindow, ReadingTheShowAgainKeepsGoOnTheSelectedCue) {
    const QString tone = wav("tone.wav", 3);
    open(3, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
        r.Advance = "0";
    });
    click(Button::Play);
    play(50);
    form->selectRow(2);
    form->cueShow().ReadCues(form->cueShow().cueFilePath()); // as a backup does
    play(30);
    EXPECT_EQ(form->selRow(), 2);
    EXPECT_EQ(pb().st.SelRow, 2);
    EXPECT_NEAR(lastPeak(20), 0.5f, 0.001f) << "the sounding cue plays on unchanged";
    click(Button::Play);
    play(50);
    EXPECT_TRUE(playing(2));
    click(Button::StopAll);
    play(60);
    EXPECT_EQ(lastPeak(40), 0.0f) << "Stop All silences the cue the reload left behind";
}

TEST_F(PlayingWindow, LevelSlidersPanAndSavingTheLevels) {
    const QString tone = wav("tone.wav", 3);
    open(2, [&](int i, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
        r.Advance = "0";
        r.FadeIn = i == 1 ? 20 : 0; // cue 2 fades in
    });
    auto* left = form->findChild<QSlider*>("levelL");
    auto* right = form->findChild<QSlider*>("levelR");
    auto* pan = form->findChild<QSlider*>("pan");
    auto* linked = form->findChild<QCheckBox*>("linked");
    form->selectRow(1);
    form->listButton(4)->click(); // Copy of cue 2
    form->selectRow(0);
    click(Button::Play);
    play(50);

    linked->setChecked(true);
    left->setValue(40); // linked: the right one follows, the cue sounds at 0.4
    play(60);
    EXPECT_EQ(right->value(), 40);
    EXPECT_NEAR(lastPeak(30), 0.2f, 0.005f);

    left->setValue(80);
    pan->setValue(50); // pan acts through the balance: the sliders show 40 and 80
    play(60);
    EXPECT_FALSE(linked->isChecked());
    EXPECT_EQ(left->value(), 40);
    EXPECT_EQ(right->value(), 80);
    EXPECT_EQ(pb().rowAudio(0).CueBalance.load(), 50);
    EXPECT_EQ(form->findChild<QLabel*>("levelValueL")->text(), "40");

    // The right button on a slider saves the levels of the sounding cue.
    dialogs.answers = {Yes};
    QTest::mouseRelease(left, Qt::RightButton);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, "Save new volume setting for Cue 1?");
    CueFile f;
    ASSERT_TRUE(f.open(form->cueShow().cueFilePath()));
    const CueRecord saved = f.read(0);
    EXPECT_EQ(std::make_pair(saved.Level2L, saved.Level2R), std::make_pair(40, 80));
    EXPECT_EQ(std::make_pair(saved.LevelL, saved.LevelR), std::make_pair(40, 80))
        << "no fade-in: the start levels too";

    // The saved cue is now in the single clipboard: Paste puts it in, not cue 2.
    form->listButton(5)->click();
    ASSERT_TRUE(f.open(form->cueShow().cueFilePath()));
    ASSERT_EQ(f.count(), 3);
    EXPECT_EQ(f.read(0).FadeIn, 0);
    EXPECT_EQ(std::make_pair(f.read(0).Level2L, f.read(0).Level2R), std::make_pair(40, 80));
}

TEST_F(PlayingWindow, HotSlideMovesWithinThePlayingCue) {
    const QString tone = writeIndexWav(dir, "index.wav", 44100 * 4);
    open(1, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
        r.Advance = "0";
    });
    click(Button::Play);
    play(100);
    auto* time = form->findChild<QGroupBox*>("timeGroup");
    QTest::mouseClick(time, Qt::LeftButton); // a click while the cue plays opens it
    TForm3* hot = form->hotSlideWindow();
    ASSERT_TRUE(hot->isVisible());
    EXPECT_EQ(hot->slider()->maximum(), 4);
    EXPECT_EQ(hot->value(), 0);

    hot->slider()->setValue(2); // the time shows while it moves
    EXPECT_EQ(hot->timeText(), "00:02");
    EXPECT_EQ(form->findChild<QLabel*>("countdown")->text(), "00:02");
    emit hot->slider()->sliderReleased(); // let go: the cue moves there
    heard.clear();
    play(20);
    EXPECT_NEAR(double(FrameOf(heard.back())), 2 * 44100.0 + 20 * 44.1, 2 * 441.0);

    QEvent leave(QEvent::Leave); // the pointer leaves: it closes after a while
    QApplication::sendEvent(hot, &leave);
    QElapsedTimer t;
    t.start();
    while (hot->isVisible() && t.elapsed() < 5000)
        QTest::qWait(50);
    EXPECT_FALSE(hot->isVisible());
}

// The Playing panel takes a new scheme's colours at once, with nothing playing.
TEST_F(PlayingWindow, ThePlayingPanelTakesTheSchemeAtOnce) {
    const QString tone = wav("tone.wav", 1);
    open(1, [&](int, CueRecord& r) { r.File = tone; });
    auto* panel = form->findChild<QWidget*>("playingPanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    const SchemeColours sys = form->listColours().systemColours();
    for (const ColourScheme scheme :
         {ColourScheme::Black, ColourScheme::Light, ColourScheme::Dark}) {
        form->setScheme(scheme);
        const QImage shown = panel->grab().toImage();
        const QPoint corner(shown.width() - 3, shown.height() - 3);
        EXPECT_EQ(Colors::fromQColor(shown.pixelColor(corner)),
                  playingColours(scheme, sys).background)
            << int(scheme);
    }
}

// Firing recolours the whole list; the operator must still see the next cue.
TEST_F(PlayingWindow, TheSelectedRowStaysVisibleThroughFiresAndStopAll) {
    const QString tone = wav("tone.wav", 2);
    open(4, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
        r.Advance = "2"; // the list moves on at the start
    });
    const auto shown = [&](int row) {
        CueListView* list = form->cueList();
        const QRect cell = list->visualRect(list->model()->index(row, 2));
        return Colors::fromQColor(list->viewport()->grab().toImage().pixelColor(cell.center()));
    };
    const struct {
        ColourScheme scheme;
        TColor selection;
    } cases[] = {{ColourScheme::Light, CueListColours::Cream},
                 {ColourScheme::Black, CueListColours::Gray}};
    int fired = 0;
    for (const auto& c : cases) {
        form->setScheme(c.scheme);
        tap(Qt::Key_Return);
        play(50);
        ++fired;
        ASSERT_EQ(form->selRow(), fired);
        EXPECT_EQ(shown(fired), c.selection) << int(c.scheme);
        EXPECT_NE(shown(fired - 1), c.selection);
    }
    click(Button::StopAll);
    play(20);
    EXPECT_EQ(shown(form->selRow()), CueListColours::Gray);
}

} // namespace

// A save that fails a check marks the cue faulty for the engine; the next
// save clears the mark first.
TEST_F(PlayingWindow, AFailedEditorSaveMarksTheCueFaulty) {
    const QString tone = wav("tone.wav", 1);
    open(2, [&](int, CueRecord& r) { r.File = tone; });
    auto* editor = new Tcuefileform(form.get());
    form->listButton(0)->click(); // Add
    ASSERT_TRUE(editor->isVisible());
    editor->descriptionBox()->setText("Rain");
    editor->fileBox()->setText("gone.wav");
    editor->saveButton()->click();
    EXPECT_EQ(dialogs.messages.back().title, "Missing File");
    EXPECT_TRUE(pb().st.CueFault);
    editor->fileBox()->setText(tone);
    editor->saveButton()->click();
    EXPECT_FALSE(pb().st.CueFault);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(form->cueShow().rowCount(), 3);
}

// The right button on an Auto Play cue opens the editor on that cue without
// firing it; Save writes that cue and no other, and neither saving nor
// leaving fires anything or moves the list (an OSC cue would move on, a
// wait cue would start its delay).
TEST_F(PlayingWindow, TheEditorSavesItsOwnCueAndFiresNothing) {
    const QString tone = wav("tone.wav", 1);
    IniFile(dir.path("tavrel.ini")).writeString("Settings", "Logging", "1");
    const QStringList names{"Tone", "Mixer scene", "Rain", "Wait", "Thunder"};
    open(5, [&](int i, CueRecord& r) {
        r.Description = names[i];
        r.File = tone;
        r.CueType = "2";
        if (i == 1) r.CueType = "9", r.File = "/mixer/scene 4", r.AutoPlay = "1";
        if (i == 3) r.File = "0", r.AutoPlay = "1", r.Advance = "1", r.FadeIn = 5;
    });
    auto* editor = new Tcuefileform(form.get());
    const auto fired = [&] {
        return QString::fromLocal8Bit(dir.read("LogFile.txt")).count("Playing ");
    };
    const int before = fired();
    struct Leave {
        const char* name;
        std::function<void()> act;
    };
    const Leave leaves[] = {{"Save", [&] { editor->saveButton()->click(); }},
                            {"Exit", [&] { editor->exitButton()->click(); }},
                            {"Escape", [&] {
                                 QWidget* focus = editor->focusWidget();
                                 QTest::keyClick(focus ? focus : editor, Qt::Key_Escape);
                             }}};
    for (int row : {1, 3})
        for (const Leave& leave : leaves) {
            SCOPED_TRACE(std::string(leave.name) + " on row " + std::to_string(row));
            form->editRowAt(row, false);
            ASSERT_TRUE(editor->isVisible());
            EXPECT_EQ(editor->descriptionBox()->text(), names[row]);
            EXPECT_EQ(form->selRow(), row) << "opening moved the list";
            leave.act();
            ASSERT_FALSE(editor->isVisible());
            play(800); // longer than the wait cue's delay
            EXPECT_EQ(form->selRow(), row) << "leaving moved the list";
            EXPECT_EQ(fired(), before) << "the editing fired a cue";
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(form->cueShow().file().read(i).Description, names[i]) << i;
        }
    EXPECT_EQ(form->cueShow().file().read(2).File, tone);
    // Outside the editor a selection still fires an Auto Play cue.
    form->selectRow(1);
    EXPECT_EQ(fired(), before + 1);
    EXPECT_EQ(form->selRow(), 2) << "the OSC cue moves the list on";
}

// Reverb at the editor's Mix 12 of 20 (stored -8) and 1.2 s on files that
// peak at -4.9 dBFS: the recorded output never reaches full scale, and on a
// tone the wet sound sits well under the dry sound.
TEST_F(PlayingWindow, ReverbAtAModerateMixNeverClips) {
    const float peak = std::pow(10.0f, -4.9f / 20.0f);
    uint32_t seed = 7;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    // A roll of thunder as sound effects come: a low rumble limited hard, so
    // that it stays near its peak (the reverb used to push it past full
    // scale by 7 dB).
    std::vector<float> thunder(size_t(3 * 44100));
    float low = 0;
    for (float& v : thunder) {
        low += 0.02f * (noise() - low);
        v = std::tanh(8 * low + 0.3f * noise());
    }
    const float most = *std::max_element(
        thunder.begin(), thunder.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    for (float& v : thunder)
        v *= peak / std::abs(most);
    const QString roll = writeFloatWav(dir, "thunder.wav", int(thunder.size()), 2,
                                       [&](int i, int) { return thunder[size_t(i)]; });
    const QString tone = writeFloatWav(dir, "a440.wav", 3 * 44100, 2, [&](int i, int) {
        return float(peak * std::sin(2 * M_PI * 440 * i / 44100.0));
    });
    open(2, [&](int i, CueRecord& r) {
        r.File = i == 0 ? roll : tone;
        r.CueType = "2";
        r.Reverb1 = -8;
        r.Reverb2 = 1200;
    });
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        form->selectRow(row);
        heard.clear();
        click(Button::Play);
        play(3500);
        const auto full = std::count_if(heard.begin(), heard.end(),
                                        [](float v) { return std::abs(v) >= 0.999f; });
        EXPECT_EQ(full, 0) << "samples at full scale";
        const float loudest = lastPeak(3500);
        EXPECT_LT(20 * std::log10(loudest / peak), row == 0 ? 4.5 : 2.0)
            << "the reverb raised the peak to " << loudest;
        click(Button::StopAll);
        play(50);
    }
}

// Pause, Resume and Stop do not click: the sound ramps over 5 ms instead of
// jumping, and the cue goes on from where it paused.
TEST_F(PlayingWindow, PauseResumeAndStopRampInsteadOfJumping) {
    const QString tone = writeFloatWav(dir, "ramp.wav", 5 * 44100, 2, [](int i, int) {
        return float(0.5 * std::sin(2 * M_PI * 110 * i / 44100.0));
    });
    open(1, [&](int, CueRecord& r) {
        r.File = tone;
        r.CueType = "2";
    });
    click(Button::Play);
    play(200);
    const size_t from = heard.size();
    for (Button b : {Button::Pause, Button::Resume, Button::Stop}) {
        click(b);
        play(100);
    }
    // A 110 Hz sine of 0.5 moves by at most 0.008 a frame.
    float step = 0;
    for (size_t i = from; i < heard.size(); ++i)
        step = std::max(step, std::abs(heard[i] - heard[i - 1]));
    EXPECT_LT(step, 0.012f) << "a jump in the sound";
    EXPECT_EQ(lastPeak(50), 0.0f);
}

// "Export Show Report..." sits with the exports of the File menu, above the
// recent files and "Exit".
TEST_F(PlayingWindow, TheShowReportIsExportedAboveExit) {
    open(1, [&](int, CueRecord& r) { r.File = wav("tone.wav", 1); });
    QMenu* file = nullptr;
    for (QAction* a : form->menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String("&File")) file = a->menu();
    ASSERT_NE(file, nullptr);
    QStringList items;
    for (QAction* a : file->actions())
        items << (a->isSeparator() ? a->objectName() : a->text());
    const qsizetype report = items.indexOf("Export Show Report...");
    ASSERT_GE(report, 0);
    EXPECT_GT(report, items.indexOf("Export Cue &Descriptions"));
    EXPECT_LT(report, items.indexOf("recentStart"));
    EXPECT_LT(report, items.indexOf("Exit"));
    EXPECT_EQ(items.indexOf("Close Cue File"), items.indexOf("Open Cue File") + 1);
}

// Close Cue File asks before it stops a playing cue; No leaves the show as it
// was, Yes stops it and leaves no show (the next start opens none), and the
// show can be opened again from its file.
TEST_F(PlayingWindow, CloseCueFileAsksWhileCuesPlayAndLeavesNoShow) {
    open(2, [&](int, CueRecord& r) { r.File = wav("tone.wav", 5); });
    tap(Qt::Key_Return);
    play(100);
    ASSERT_TRUE(playing(0));
    dialogs.answers = {No};
    const size_t before = dialogs.messages.size(); // a busy port at the start may be told
    form->closeCueFile();
    ASSERT_EQ(dialogs.messages.size(), before + 1);
    EXPECT_EQ(dialogs.messages.back().title, "Close Cue File");
    EXPECT_EQ(dialogs.messages.back().text, "Cues are playing. Stop them and close the cue file?");
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(form->cueShow().rowCount(), 2);

    dialogs.answers = {Yes};
    form->closeCueFile();
    play(50);
    EXPECT_EQ(form->cueShow().rowCount(), 0);
    EXPECT_FALSE(form->cueShow().showLoaded());
    EXPECT_TRUE(form->cueShow().cueFilePath().isEmpty());
    EXPECT_EQ(form->windowTitle(), TTavrelForm::noShowTitle());
    EXPECT_TRUE(pb().playingCues().empty());
    EXPECT_LT(lastPeak(20), 1e-6f) << "silent";
    EXPECT_EQ(IniFile(dir.path("tavrel.ini")).readString("CueFile", "Last", "?"), "");
    EXPECT_FALSE(form->transportButton(Button::Play)->isEnabled());
    tap(Qt::Key_Return); // nothing to fire
    play(50);
    EXPECT_LT(lastPeak(20), 1e-6f);

    dialogs.messages.clear();
    form->closeCueFile(); // nothing open: nothing asked
    EXPECT_TRUE(dialogs.messages.empty());
    form->openShow(dir.path("show.cue"));
    EXPECT_EQ(form->cueShow().rowCount(), 2);
}
