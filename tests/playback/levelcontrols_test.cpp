// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

#include "support/recordbytes.h"
#include "tavrel/playback/levelcontrols.h"
#include "tavrel/show/cuefile.h"

using namespace audio;

// Covers the level sliders of the main window, from moving them to saving their positions. Slider
// calls return the positions to show and also act on the current source, so the tests compare the
// returned values, the engine's attributes and the sound itself. The saving tests build a show
// file that matches the loaded rows, answer the question box from a script, then compare the file
// byte for byte and the cue table field by field. Table and file must change together or not at
// all.
class LevelControlsTest : public PlaybackTest {
protected:
    LevelControls levels{*pb, *channels, *engine, data};

    // Cue 1 sounds (a constant 0.5), cue 2 is a control cue on it.
    void playCue(int fadeIn = 0) {
        load({{{Col::File, constWav("a.wav", 5, 0.5f)}, {Col::FadeIn, QString::number(fadeIn)}},
              {{Col::File, "1"}, {Col::Action, "0"}}});
        select(0);
        pb->btnPlayClick();
        run(100);
    }
    float attribute(Attribute a) {
        float v = -9;
        engine->getAttribute(channels->CurSource, a, &v);
        return v;
    }
};

// The first argument is the moved slider and the second the other one. Linked, the other follows:
// 40 and 40. Unlinked, left 60 and right 30 give volume 0.6 and pan (30 - 60) / 60 = -50 percent.
TEST_F(LevelControlsTest, LinkedSlidersMoveTogetherAndSetVolumeAndPan) {
    playCue();
    EXPECT_EQ(levels.RxSlider1Change(40, 100, true), (SliderValues{40, 40, 0}));
    EXPECT_FLOAT_EQ(attribute(Attribute::Volume), 0.4f);
    EXPECT_FLOAT_EQ(attribute(Attribute::Pan), 0.0f);
    EXPECT_EQ(levels.RxSlider2Change(30, 60, false), (SliderValues{60, 30, -50}));
    EXPECT_FLOAT_EQ(attribute(Attribute::Volume), 0.6f);
    EXPECT_FLOAT_EQ(attribute(Attribute::Pan), -0.5f);
    EXPECT_EQ(pb->rowAudio(0).CueBalance.load(), -50);
    run(100); // heard at once: 0.6 on the left, half of it on the right and half again (balance)
    // The cue's constant 0.5 times 0.6 gives 0.3 on the left; on the right, pan and balance each
    // halve that, giving 0.075. The sample at 190 ms lies after the change, which was made at 100
    // ms.
    EXPECT_FLOAT_EQ(left(frameAt(190)), 0.3f);
    EXPECT_FLOAT_EQ(right(frameAt(190)), 0.075f);
}

// Panning right lowers the left side only: 0.5 x 0.8 = 0.4 on the right, and half of it, 0.2, on
// the left. The engine's own pan stays at 0, so the balance alone does the work.
TEST_F(LevelControlsTest, PanActsThroughTheBalanceWithoutTouchingTheVolume) {
    playCue();
    levels.NewVol(80, 80);
    EXPECT_EQ(levels.Pan1Change(50, 80, 80), (SliderValues{40, 80, 50}));
    EXPECT_EQ(pb->rowAudio(0).CueBalance.load(), 50);
    EXPECT_EQ(pb->st.PanSlider, 50);
    EXPECT_FLOAT_EQ(attribute(Attribute::Volume), 0.8f);
    EXPECT_FLOAT_EQ(attribute(Attribute::Pan), 0.0f);
    run(100);
    EXPECT_FLOAT_EQ(left(frameAt(190)), 0.2f);
    EXPECT_FLOAT_EQ(right(frameAt(190)), 0.4f);
    // The louder slider is the reference: from 40 and 80 it is 80, and -25 takes a quarter off the
    // right, leaving 60.
    EXPECT_EQ(levels.Pan1Change(-25, 40, 80), (SliderValues{80, 60, -25}));
}

TEST_F(LevelControlsTest, SliderHelpers) {
    EXPECT_EQ(LevelControls::levelLabel(70, false), "70");
    EXPECT_EQ(LevelControls::levelLabel(70, true), "-30");
    // Each row is the value, the direction (1 is up) and the result. A step of 5 that would leave
    // the range 0 to 100 is dropped, not shortened: 96 stays 96 and 4 stays 4.
    const int steps[][3] = {{50, 1, 55}, {95, 1, 100}, {96, 1, 96}, {5, 0, 0}, {4, 0, 4}};
    for (const auto& s : steps)
        EXPECT_EQ(LevelControls::AltStep(s[0], s[1]), s[2]) << s[0] << " " << s[1];
    // Three lines a notch: every second notch moves the slider by one.
    SliderWheel wheel(3);
    EXPECT_EQ(wheel.turn(50, true), 50);
    EXPECT_EQ(wheel.turn(50, true), 51);
    EXPECT_EQ(wheel.turn(51, false), 51);
    EXPECT_EQ(wheel.turn(51, false), 50);
    SliderWheel one(1);
    EXPECT_EQ(one.turn(100, true), 100);
    EXPECT_EQ(one.turn(0, false), 0);
}

// ---- Saving the levels into the show ----

class SaveVolTest : public LevelControlsTest {
protected:
    // The show file of the two cues, every byte not set by the layout marked;
    // the first cue's levels: start left, right, second left, right.
    QByteArray showBytes(int fadeIn, std::array<int, 4> first = {100, 100, 100, 100}) {
        QByteArray all;
        for (const QByteArray& file : {QByteArray("a.wav"), QByteArray("1")}) {
            const auto lv = file == "1" ? std::array<int, 4>{100, 100, 100, 100} : first;
            // The filler byte Z makes a write outside the level fields show up when whole files
            // are compared.
            RecordBytes r(416, 'Z');
            r.str(0, 120, "cue").str(121, 120, file).str(300, 2, "0");
            // Within each pair the right level is stored before the left, so the offsets do not
            // follow the order of the array.
            r.i32(248, lv[0]).i32(244, lv[1]).i32(256, lv[2]).i32(252, lv[3]).i32(260, fadeIn);
            all += r.bytes();
        }
        return all;
    }
    QString openShow(int fadeIn) {
        const QString path = dir.write("show.cue", showBytes(fadeIn));
        // ASSERT_TRUE needs a function that returns void, so a failed open is recorded here and
        // the test goes on.
        EXPECT_TRUE(file.open(path));
        return path;
    }
    CueFile file;
};

TEST_F(SaveVolTest, WritesTheLevelsInPlaceAfterAsking) {
    struct Case {
        const char* what;
        int fadeIn;
        bool viaControlCue;
        bool startLevelsToo;
    } cases[] = {{"no fade-in", 0, false, true},
                 {"with a fade-in: its second levels only", 20, false, false},
                 {"the target of the selected control cue", 0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count of exactly one message below holds for a single case, so messages of the
        // previous case have to go.
        dialogs.messages.clear();
        playCue(c.fadeIn);
        const QString path = openShow(c.fadeIn);
        // The control row is selected, yet the question must name Cue 1 and the levels must land
        // in the first record.
        if (c.viaControlCue) select(1);
        dialogs.answers = {Yes};
        EXPECT_EQ(levels.SaveVol(file, 30, 70), LevelControls::SaveResult::Saved);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Volume Change");
        EXPECT_EQ(dialogs.messages[0].text, "Save new volume setting for Cue 1?");
        EXPECT_EQ(dialogs.messages[0].buttons, Yes | No);

        // With a fade-in the start levels are where the slide begins, so they keep 100 and only
        // the second pair takes 30 and 70.
        const auto start = c.startLevelsToo ? std::array<int, 2>{30, 70} : std::array{100, 100};
        file.close();
        EXPECT_EQ(dir.read("show.cue"), showBytes(c.fadeIn, {start[0], start[1], 30, 70}));
        EXPECT_EQ(data.at(0, Col::Level2L), "30");
        EXPECT_EQ(data.at(0, Col::Level2R), "70");
        EXPECT_EQ(data.at(0, Col::LevelL), c.startLevelsToo ? "30" : "100");
        EXPECT_EQ(data.at(0, Col::LevelR), c.startLevelsToo ? "70" : "100");
        pb->btnStopAllClick();
    }
}

TEST_F(SaveVolTest, ChangesNothingUnlessACueSoundsAndTheOperatorSaysYes) {
    load({{{Col::File, constWav("a.wav", 5, 0.5f)}}, {{Col::File, "1"}}});
    openShow(0);
    select(0); // prepared, not playing
    EXPECT_EQ(levels.SaveVol(file, 30, 70), LevelControls::SaveResult::NotSounding);
    EXPECT_EQ(dialogs.titles(), QStringList({"Volume Change Request"}));
    EXPECT_EQ(dialogs.messages[0].text, "Please select the Cue line of a playing cue.");
    pb->btnPlayClick();
    dialogs.answers = {No};
    EXPECT_EQ(levels.SaveVol(file, 30, 70), LevelControls::SaveResult::Declined);
    file.close();
    EXPECT_EQ(dir.read("show.cue"), showBytes(0));
    EXPECT_EQ(data.at(0, Col::Level2L), "100");
}

// The operator agrees but the file is closed, so the question is followed by an error box. The
// table must keep its 100s, or it would show levels that the show file does not hold.
TEST_F(SaveVolTest, AFailedWriteIsReportedAndLeavesTheTable) {
    playCue();
    openShow(0);
    file.close(); // the show is no longer open
    dialogs.answers = {Yes};
    EXPECT_EQ(levels.SaveVol(file, 30, 70), LevelControls::SaveResult::Failed);
    EXPECT_EQ(dialogs.titles(), QStringList({"Volume Change", "Volume Change"}));
    EXPECT_EQ(dialogs.messages[1].kind, DialogKind::Error);
    EXPECT_EQ(data.at(0, Col::Level2L), "100");
    EXPECT_EQ(data.at(0, Col::LevelL), "100");
    EXPECT_EQ(dir.read("show.cue"), showBytes(0));
}
