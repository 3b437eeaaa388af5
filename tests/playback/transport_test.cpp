// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/heldmixthread.h"
#include "playbackfixture.h"

using namespace audio;
using namespace Colours;

class TransportTest : public PlaybackTest {};

TEST_F(TransportTest, PauseAndResumeSlideOnlyWhenTheLevelsDiffer) {
    struct Case {
        const char* level2;
        float at100ms, at600ms;
    } cases[] = {{"100", 1.0f, 1.0f}, {"50", 0.9f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level2);
        load({{{Col::File, indexWav("a.wav", 5)},
               {Col::CueType, "2"},
               {Col::FadeIn, "5"},
               {Col::LevelL, "100"},
               {Col::LevelR, "100"},
               {Col::Level2L, "100"},
               {Col::Level2R, "100"}}});
        select(0);
        pb->btnPlayClick(); // fades in from 100 to 100
        run(1000);
        pb->btnPauseClick();
        run(500);
        data.set(0, Col::Level2L, c.level2);
        data.set(0, Col::Level2R, c.level2);
        heard.clear();
        const long long at = frameAt(1000);
        pb->btnNotClick();
        run(1000);
        // Continues where it paused, once ramped in over 5 ms.
        const long long in = frameAt(5);
        EXPECT_EQ(left(0), 0.0f);
        EXPECT_NEAR(double(left(in)) / double(IndexValue(at + in, 0)), 1.0, 0.02);
        EXPECT_NEAR(double(left(frameAt(100))) / double(IndexValue(at + frameAt(100), 0)),
                    c.at100ms, 0.01);
        EXPECT_NEAR(double(left(frameAt(600))) / double(IndexValue(at + frameAt(600), 0)),
                    c.at600ms, 0.001);
        EXPECT_TRUE(playing(0));
        EXPECT_EQ(colourOf(0), Lime);
        pb->btnStopAllClick();
    }
}

TEST_F(TransportTest, StopRemovesTheEndEventSoNothingAdvances) {
    load({{{Col::File, constWav("a.wav", 1)}, {Col::Advance, "1"}},
          {{Col::File, constWav("b.wav", 1)}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    pb->btnStopClick();
    EXPECT_EQ(colourOf(0), SkyBlue);
    EXPECT_FALSE(pb->st.NormalActive);
    EXPECT_FALSE(view.enabled[PlaybackView::Button::Play]);
    run(2000);
    EXPECT_EQ(pb->st.SelRow, 0);
    EXPECT_EQ(peak(310, 2000), 0.0f);
}

TEST_F(TransportTest, RewindWhilePlayingDoesNothing) {
    load({{{Col::File, indexWav("a.wav", 3)}, {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    const Handle src = pb->rowAudio(0).CueSource;
    pb->btnRewindClick();
    run(300);
    EXPECT_EQ(pb->rowAudio(0).CueSource, src);
    EXPECT_EQ(sourceFrameAt(500), frameAt(500));
}

TEST_F(TransportTest, StopAllOnASingleRowStopsTheSoundButKeepsTheRow) {
    load({{{Col::File, constWav("a.wav", 3)}}});
    select(0);
    pb->btnPlayClick();
    run(200);
    pb->btnStopAllClick();
    run(300);
    EXPECT_EQ(peak(220, 500), 0.0f);
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(colourOf(0), Lime);
}

TEST_F(TransportTest, StopAllDuringTheSlowCheckEndsItAfterTheCurrentRow) {
    load({{{Col::File, constWav("a.wav", 6)}},
          {{Col::File, constWav("b.wav", 6)}},
          {{Col::File, constWav("c.wav", 6)}}});
    int pressed = 0;
    timers.setPump([&](int ms) {
        for (int t = 0; t < ms; t += 10) {
            run(10);
            if (timers.now() >= 1000 && !pressed++) pb->btnStopAllClick();
        }
    });
    pb->menSlowClick();
    // Row 1 sounded from 0 and was stopped at 1 s; row 2 was never played.
    EXPECT_GT(peak(10, 990), 0.4f);
    EXPECT_EQ(peak(1020, double(heard.size() / 2) / 44.1), 0.0f);
    EXPECT_EQ(view.entries("select"), QStringList{"select 0"});
    EXPECT_FALSE(pb->st.CheckRunning || pb->st.EditorOpen || pb->st.NoAdvanceOnce);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(pb->rowAudio(r).CueMixer, 0u);
}

TEST_F(TransportTest, AResumedLoopGoesOnLoopingAndAResumedCueStillEnds) {
    load({{{Col::File, indexWav("a.wav", 3)},
           {Col::CueType, "1"},
           {Col::Loop, "1"},
           {Col::StopTime, "0.5"}},
          {{Col::File, constWav("b.wav", 0.8)}, {Col::CueType, "2"}, {Col::Advance, "1"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    run(200);
    pb->btnPauseClick();
    run(100);
    pb->btnNotClick(); // at 300: 200 ms played
    run(1000);
    // Back to 0 after every 0.5 s of sound: at 300 + 300 and 300 + 800.
    EXPECT_EQ(FrameOf(left(frameAt(600))), 0);
    EXPECT_EQ(FrameOf(left(frameAt(1100))), 0);
    EXPECT_TRUE(playing(0));
    select(1);
    pb->btnPlayClick(); // at 1300
    run(300);
    pb->btnPauseClick();
    run(300);
    pb->btnNotClick(); // at 1900, 0.3 s played, 0.5 s to go
    runUntil([&] { return pb->st.SelRow == 2; }, 3000);
    EXPECT_EQ(view.timeOf("colour 1 ff0000"), 2400); // ended at its end
    EXPECT_EQ(view.timeOf("select 2"), 2500);        // and moved on
}

// A cue loaded again before it was fired (the list moved over it, a show run
// in a loop) must not leave its old mixer behind: a show that
// loops for hours would otherwise hold a mixer and its buffers per pass.
TEST_F(TransportTest, ACueLoadedAgainFreesTheMixerThatNeverPlayed) {
    load({{{Col::File, constWav("a.wav", 3)}, {Col::CueType, "2"}},
          {{Col::File, constWav("b.wav", 3)}, {Col::CueType, "2"}}});
    ChannelInfo info;
    select(0);
    const Handle unplayed = pb->rowAudio(0).CueMixer;
    ASSERT_NE(unplayed, 0u);
    select(1);
    select(0);
    EXPECT_FALSE(engine->info(unplayed, &info));

    // The new load still plays.
    heard.clear();
    pb->btnPlayClick();
    run(300);
    EXPECT_GT(peak(100, 300), 0.4f);
}

// A looping row's loop callback reads the row's state on the mix thread:
// loading the show again lets a stopped row's state go only once the mix
// thread has taken the stop.
TEST_F(TransportTest, LoadingTheShowAgainWaitsForTheMixThreadBeforeTheRowsGo) {
    const std::vector<CueFields> rows{
        {{Col::File, indexWav("loop.wav", 1)}, {Col::Loop, "1"}, {Col::StopTime, "0.5"}}};
    load(rows);
    select(0);
    pb->btnPlayClick();
    run(100);
    HeldMixThread mixThread(*engine, *device, pb->rowAudio(0).CueSource);
    ASSERT_TRUE(mixThread.attached());
    ASSERT_TRUE(mixThread.hold());
    pb->btnStopClick();
    mixThread.letGoAfter(300);
    load(rows);
    EXPECT_FALSE(mixThread.held()) << "the row's state went while the mix thread could read it";
}
