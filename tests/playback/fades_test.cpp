// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

using namespace audio;
using namespace Colours;

// Exercises how sounding cues end or change level: loops, fades, stop times and CD tracks, plus
// the list movement, colours and power commands that go with them. A test loads rows, selects and
// fires them, then advances simulated time with run(). The recorded sound is then examined by
// time, and the view's log shows when the list and colours changed. Times in the checks therefore
// count from the start of the recording, which FadeAll's test restarts by clearing it.
class FadesTest : public PlaybackTest {};

// The samples of indexWav carry their own frame number, so the output shows which part of the file
// is heard. At 44100 frames a second the loop covers frames 22050 to 44099, one pass every 500 ms.
// At 1100 ms two passes are over and the third is 100 ms in.
TEST_F(FadesTest, LoopGoesBackToItsStartUntilWaitForEndLetsItEnd) {
    load({{{Col::File, indexWav("a.wav", 3)},
           {Col::StartTime, "0.5"},
           {Col::StopTime, "1"},
           {Col::Loop, "1"}},
          {{Col::File, "1"}, {Col::Action, "5"}},
          {{Col::File, constWav("next.wav", 1)}}});
    select(0);
    pb->btnPlayClick(); // at 0 ms
    run(1200);
    // 0.5 s of the file, then back to its start time: frame 22050 again at 500 ms.
    EXPECT_EQ(sourceFrameAt(0), 22050);
    EXPECT_EQ(FrameOf(left(frameAt(500) - 1)), 44099);
    EXPECT_EQ(left(frameAt(500)), IndexValue(22050, 0));
    EXPECT_EQ(sourceFrameAt(1100), 22050 + frameAt(100));
    select(1);
    // The third pass runs from 1000 to 1500 ms, so a release at 1200 ms must still let it finish.
    pb->btnPlayClick(); // at 1200 ms: the loop plays to its stop time once more
    EXPECT_EQ(colourOf(1), Lime);
    run(800);
    EXPECT_EQ(FrameOf(left(frameAt(1500) - 1)), 44099);
    EXPECT_EQ(peak(1500, 2000), 0.0f); // ended exactly at the stop time
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(pb->st.SelRow, 2); // and the list moved on
    EXPECT_GE(view.timeOf("select 2"), 1500);
}

// The fade time is in tenths of a second, and the button uses the size of -30 as 3 s. Fired at 100
// ms, the fade is halfway at 1600 ms and silent from 3100 ms.
TEST_F(FadesTest, FadeButtonUsesTheCuesOwnFadeTime) {
    load({{{Col::File, constWav("a.wav", 6, 1.0f)}, {Col::FadeTime, "-30"}, {Col::Advance, "3"}},
          {{Col::File, constWav("b.wav", 1)}, {Col::CueType, "1"}}});
    select(0);
    pb->btnPlayClick();
    run(100);
    pb->btnQFadeClick();         // at 100 ms, over 3 s
    EXPECT_EQ(pb->st.SelRow, 1); // "Adv at Fade"
    run(3300);
    EXPECT_NEAR(left(frameAt(1600)), 0.5f, 0.01f);
    EXPECT_GT(left(frameAt(3050)), 0.0f);
    EXPECT_EQ(peak(3110, 3400), 0.0f);
    EXPECT_EQ(colourOf(0), SkyBlue);
    EXPECT_FALSE(pb->st.NormalActive);
}

// Only the wait is rounded to whole seconds; the sound fades over the exact time. With 25 the call
// returns after 2000 ms, but the fade goes on to 2500 ms, which is why the test runs another
// second before looking for silence.
TEST_F(FadesTest, FadeAllHoldsTheOperatorForTheRoundedFadeTime) {
    struct Case {
        int fadeDur;
        long long holdMs;
    } cases[] = {{25, 2000}, {26, 3000}}; // 2.5 rounds to the even 2
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fadeDur);
        load({{{Col::File, constWav("a.wav", 5, 1.0f)}, {Col::CueType, "2"}},
              {{Col::File, constWav("b.wav", 5, 1.0f)}, {Col::CueType, "1"}},
              {{Col::File, "0"}}});
        pb->options.FadeDur = c.fadeDur;
        select(0);
        pb->btnPlayClick();
        select(1);
        pb->btnPlayClick();
        select(2); // the faded cues are not selected: nothing is prepared again
        run(100);
        // Empties the recording so that the positions below count from the start of the fade.
        heard.clear();
        const long long t0 = timers.now();
        pb->FadeAllClick();
        EXPECT_EQ(timers.now() - t0, c.holdMs);
        run(1000);
        // Both fade over the whole time (two cues at 1.0 each).
        EXPECT_NEAR(left(frameAt(c.fadeDur * 50)), 1.0f, 0.02f);
        EXPECT_EQ(peak(c.fadeDur * 100 + 10, c.fadeDur * 100 + 400), 0.0f);
        EXPECT_FALSE(playing(0) || playing(1));
    }
}

// No time passes between the two GOs, so the slide from 1.0 to 0.4 covers 0 to 500 ms: 0.7 at 250
// ms. The control row then turns Blue as finished while its target stays Green and keeps sounding.
TEST_F(FadesTest, LevelCueOnAnIndependentCueLeavesItPlayingGreen) {
    load({{{Col::File, constWav("a.wav", 5, 1.0f)}, {Col::CueType, "2"}},
          {{Col::File, "1"}, {Col::Level2L, "40"}, {Col::Level2R, "40"}, {Col::FadeIn, "5"}}});
    select(0);
    pb->btnPlayClick();
    select(1);
    pb->btnPlayClick();
    EXPECT_EQ(colourOf(0), Green);
    run(700);
    EXPECT_NEAR(left(frameAt(250)), 0.7f, 0.01f);
    EXPECT_NEAR(left(frameAt(600)), 0.4f, 1e-6f);
    EXPECT_EQ(colourOf(1), Blue);
    EXPECT_EQ(colourOf(0), Green);
    EXPECT_TRUE(playing(0));
}

// Two settings act here: the cue's -20 starts the fade with 2 s left, and FadeDur 10 makes it last
// 1 s. Advance 3 moves the list as the fade starts, so the logged selection gives the fade's start
// time.
TEST_F(FadesTest, AutomaticFadeAtTheEndStartsInTimeAndAdvances) {
    load({{{Col::File, constWav("a.wav", 4, 1.0f)}, {Col::FadeTime, "-20"}, {Col::Advance, "3"}},
          {{Col::File, constWav("b.wav", 1)}}});
    pb->options.FadeDur = 10;
    select(0);
    pb->btnPlayClick();
    run(4500);
    // Fades when 2 s are left (run timer: within one 100 ms tick), over 1 s.
    const long long fadeAt = view.timeOf("select 1");
    EXPECT_GE(fadeAt, 2000);
    EXPECT_LE(fadeAt, 2100);
    EXPECT_EQ(left(frameAt(1990)), 1.0f);
    EXPECT_EQ(peak(double(fadeAt) + 1010, 4500), 0.0f);
    EXPECT_FALSE(playing(0));
}

// The curve has two straight parts. Over the first 70 percent of the 4 s, to 2800 ms, the level
// falls from 1 to 0.05, so at 1400 ms it is (1 + 0.05) / 2 = 0.525. The rest takes it to silence.
TEST_F(FadesTest, ExtendedCurveReachesATwentiethAt70PercentAndSilenceAtTheEnd) {
    pb->setVolumeCurve(2);
    load({{{Col::File, constWav("a.wav", 8, 1.0f)}, {Col::CueType, "2"}},
          {{Col::File, "1"}, {Col::Action, "3"}, {Col::FadeIn, "40"}}});
    select(0);
    pb->btnPlayClick();
    select(1);
    pb->btnPlayClick();
    run(4500);
    EXPECT_NEAR(left(frameAt(2800)), 0.05f, 0.002f);
    EXPECT_NEAR(left(frameAt(1400)), 0.525f, 0.01f);
    EXPECT_EQ(peak(4020, 4500), 0.0f);
}

// Ends that happen within one period reach the handlers in the order they
// happened, not in row order.
TEST_F(FadesTest, EndEventsRunInTheOrderTheyHappened) {
    // Both stop within one 10 ms step, in different device periods.
    const QString f = constWav("a.wav", 2);
    // Both cues start at the same moment and row 0 has the later stop time, so handling ends by
    // row would give the reverse order.
    load({{{Col::File, f}, {Col::CueType, "2"}, {Col::StopTime, "1.008"}},
          {{Col::File, f}, {Col::CueType, "2"}, {Col::StopTime, "1.002"}}});
    select(0);
    pb->btnPlayClick();
    select(1);
    pb->btnPlayClick();
    run(1200);
    // The log writes colours as six hex digits, so the filter has to pad Blue the same way.
    const QStringList ends = view.entries(QString("%1").arg(Blue, 6, 16, QChar('0')));
    EXPECT_EQ(ends, QStringList({"colour 1 ff0000", "colour 0 ff0000"}));
}

// The last two digits name the switch and the first picks what is done with it: 107 gives "07 on"
// and 408 gives "08 off". Each run outlasts its 0.5 s cue.
TEST_F(FadesTest, PowerSwitchesAtStartAndAtStop) {
    load({{{Col::File, constWav("a.wav", 0.5)}, {Col::Power, "107"}},
          {{Col::File, constWav("b.wav", 0.5)}, {Col::Power, "408"}}});
    select(0);
    pb->btnPlayClick();
    run(600);
    select(1);
    pb->btnPlayClick();
    run(600);
    EXPECT_EQ(power.switched, QStringList({"07 on", "08 off"}));
}

TEST_F(FadesTest, FadeCountdownShowsTheSecondsLeftThenClears) {
    load({{{Col::File, "0"}}, {{Col::File, "0"}}});
    pb->startFadeCountdown(1, 3);
    QStringList shown;
    for (int s = 0; s < 4; ++s) {
        run(1000);
        shown << view.cells[1];
    }
    // The cell is sampled after each second, so the initial 3 is not in the list. At zero the cell
    // is emptied, not set to "0", and the timer must stop as well.
    EXPECT_EQ(shown, QStringList({"2", "1", "", ""}));
    EXPECT_FALSE(timers.active(PlaybackEngine::FadeDisplay));
}

TEST_F(FadesTest, FindCrossLooksFromTheSelectedRowOn) {
    load({{{Col::File, "0"}, {Col::XFade, "1"}}, {{Col::File, "0"}}, {{Col::File, "0"}}});
    select(0);
    EXPECT_TRUE(pb->FindCross());
    select(1);
    EXPECT_FALSE(pb->FindCross());
}

TEST_F(FadesTest, TheSlidersFollowAFadeIn) {
    load({{{Col::File, constWav("a.wav", 3)},
           {Col::LevelL, "0"},
           {Col::LevelR, "0"},
           {Col::Level2L, "40"},
           {Col::Level2R, "80"},
           {Col::FadeIn, "10"}}});
    select(0);
    pb->btnPlayClick();
    run(500);
    // At 500 ms the right slider should be near 40, half of 80; the wide bounds allow for the
    // steps in which the view is updated.
    EXPECT_GT(view.right, 20);
    EXPECT_LT(view.right, 60);
    run(700);
    EXPECT_EQ(view.left, 40);
    EXPECT_EQ(view.right, 80);
    // The pan comes from the final levels: (80 - 40) / 80 = 50 percent.
    EXPECT_EQ(view.pan, 50);
}

// A BIN/CUE image of two audio tracks: 1 s of 0.25 and 1 s of -0.5.
TEST_F(FadesTest, CdTrackWithAdvanceAtEndGoesOnWithTheNextTrackAndWraps) {
    QByteArray bin;
    const auto fill = [&](int sectors, float v) {
        const auto s = int16_t(v * 32768);
        // A CD sector holds 588 stereo frames and 75 sectors make one second. The sample values
        // 8192 and -16384 convert back to exactly 0.25 and -0.5, so the checks below can compare
        // for equality.
        for (int i = 0; i < sectors * 588 * 2; ++i)
            bin.append(reinterpret_cast<const char*>(&s), 2);
    };
    fill(75, 0.25f);
    fill(75, -0.5f);
    dir.write("disc.bin", bin);
    channels->cdDrive = dir.write("disc.cue", "FILE \"disc.bin\" BINARY\n"
                                              "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                              "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    load({{{Col::File, dir.write("track02.cda", "")}, {Col::CueType, "2"}, {Col::Advance, "1"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    run(3500);
    EXPECT_EQ(left(frameAt(500)), -0.5f);  // track 2
    EXPECT_EQ(left(frameAt(1500)), 0.25f); // then track 1: the numbers wrap
    EXPECT_EQ(left(frameAt(2500)), -0.5f);
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(pb->st.SelRow, 0); // a CD that goes on does not move the list
}
