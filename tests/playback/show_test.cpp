// SPDX-License-Identifier: GPL-3.0-or-later
// A short show run from the first GO to the last row: Normal, Background and
// Independent cues, control cues of every action, a wait cue, a time-line
// cue, a loop ended by "Wait for End", advances at start, end, fade and load,
// and an automatic fade at the end. The Background cue sounds on the left
// only, everything else on the right, so each side can be checked alone.
#include "playbackfixture.h"

using namespace audio;
using namespace Colours;

namespace {
CueFields rightOnly(CueFields f) {
    f.emplace(Col::LevelL, "0");
    f.emplace(Col::LevelR, "100");
    f.emplace(Col::Level2L, "0");
    f.emplace(Col::Level2R, "100");
    return f;
}
} // namespace

class ShowTest : public PlaybackTest {};

TEST_F(ShowTest, TwelveCueShowRunsThroughInOrder) {
    const QString loop = indexWav("loop.wav", 3);
    load({
        // 0: Background, looping 0.5..1.5 s, left only; moves on at its start.
        {{Col::File, loop},
         {Col::CueType, "1"},
         {Col::LevelL, "100"},
         {Col::LevelR, "0"},
         {Col::Level2L, "100"},
         {Col::Level2R, "0"},
         {Col::Loop, "1"},
         {Col::StartTime, "0.5"},
         {Col::StopTime, "1.5"},
         {Col::Advance, "2"}},
        // 1: Normal, fades in over 0.5 s, stops at 2 s, moves on at its end.
        rightOnly({{Col::File, indexWav("a.wav", 3)},
                   {Col::LevelR, "1"},
                   {Col::FadeIn, "5"},
                   {Col::StopTime, "2"},
                   {Col::Advance, "1"}}),
        // 2: wait 1 s, plays when selected.
        {{Col::File, "0"}, {Col::FadeIn, "10"}, {Col::AutoPlay, "1"}},
        // 3: Independent, plays when selected and moves on at once (at load).
        rightOnly({{Col::File, constWav("c.wav", 20)},
                   {Col::CueType, "2"},
                   {Col::AutoPlay, "1"},
                   {Col::Advance, "5"}}),
        // 4: Play control cue: cue 4 to half level over 0.2 s; moves on at start.
        rightOnly({{Col::File, "4"},
                   {Col::CueType, "2"},
                   {Col::Level2R, "50"},
                   {Col::FadeIn, "2"},
                   {Col::AutoPlay, "1"},
                   {Col::Advance, "2"}}),
        // 5: MIDI.
        {{Col::File, "92.3c.7f"}, {Col::CueType, "6"}},
        // 6: Pause cue 4, plays when selected, moves on.
        {{Col::File, "4"},
         {Col::CueType, "2"},
         {Col::Action, "1"},
         {Col::AutoPlay, "1"},
         {Col::Advance, "2"}},
        // 7: Resume cue 4 at half level, moves on.
        rightOnly({{Col::File, "4"},
                   {Col::CueType, "2"},
                   {Col::Action, "2"},
                   {Col::Level2R, "50"},
                   {Col::FadeIn, "5"},
                   {Col::Advance, "2"}}),
        // 8: Normal from 1 s to 3 s of its file, fades by itself 1.5 s before its
        // end (over FadeDur 1 s), moves on when the fade starts.
        rightOnly({{Col::File, indexWav("d.wav", 6)},
                   {Col::StartTime, "1"},
                   {Col::StopTime, "3"},
                   {Col::FadeTime, "-15"},
                   {Col::Advance, "3"}}),
        // 9: Independent, fired when cue 9 is at 2.3 s of its file; on at its end.
        rightOnly({{Col::File, constWav("e.wav", 1, 0.25f)},
                   {Col::CueType, "2"},
                   {Col::TimeTrigger, "-1"},
                   {Col::TimeRefCue, "9"},
                   {Col::TimeOffset, "2.3"},
                   {Col::Advance, "1"}}),
        // 10: Wait for End of the loop (cue 1).
        {{Col::File, "1"}, {Col::CueType, "1"}, {Col::Action, "5"}, {Col::AutoPlay, "1"}},
        // 11: Fade Out cue 4 over 1 s, moves on when the fade is over.
        {{Col::File, "4"},
         {Col::CueType, "2"},
         {Col::Action, "3"},
         {Col::FadeIn, "10"},
         {Col::AutoPlay, "1"},
         {Col::Advance, "1"}},
        // 12: Normal, plays when selected, moves on at its start.
        rightOnly({{Col::File, constWav("h.wav", 3)}, {Col::AutoPlay, "1"}, {Col::Advance, "2"}}),
        // 13: Stop cue 13.
        {{Col::File, "13"}, {Col::CueType, "2"}, {Col::Action, "4"}, {Col::AutoPlay, "1"}},
    });
    // The operator's GOs; the row each one fires.
    const auto goAt = [&](long long t, int row) {
        run(int(t - timers.now()));
        ASSERT_EQ(timers.now(), t);
        ASSERT_EQ(pb->st.SelRow, row);
        pb->btnPlayClick();
    };
    select(0);
    goAt(0, 0);
    goAt(200, 1);
    goAt(4000, 5); // MIDI, then the pause runs by itself
    goAt(4500, 7); // resume
    goAt(5000, 8); // then everything runs by itself
    runUntil([&] { return pb->st.SelRow == 13; }, 10000);
    run(1000);

    // The selections and their times.
    struct Step {
        int row;
        long long from, to;
    } steps[] = {
        {1, 10, 30},     // at the Background's start (+ BumpWait)
        {2, 2290, 2310}, // the Normal cue stopped at 2200, the advance timer 100 ms later
        {3, 3300, 3330}, // after the 1 s wait
        {4, 3300, 3330}, // at load
        {5, 3300, 3360}, // at the level cue's start
        {7, 4000, 4050}, // MIDI, then the pause
        {8, 4500, 4530},  {9, 5490, 5520}, // the automatic fade starts 1.5 s before the end
        {10, 7390, 7420},                  // the time-line cue (fired at 6300) ended at 7300
        {11, 7990, 8030},                  // the loop ended at 8000 (its pass after the arming)
        {12, 9100, 9140}, // the fade out (1 s) ended, the advance timer 100 ms later
        {13, 9100, 9170},
    };
    long long last = -1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        const long long t = view.timeOf(QString("select %1").arg(s.row));
        EXPECT_GE(t, s.from);
        EXPECT_LE(t, s.to);
        EXPECT_GE(t, last);
        last = t;
    }
    EXPECT_EQ(view.entries("select").size(), 14); // each row once, in order
    ASSERT_EQ(midi.sent.size(), 1u);
    EXPECT_EQ(view.timeOf("colour 9 00ff00"), 6300); // the time-line cue fired

    // Left: the loop from 0.5 s, back to 0.5 s every second, ended at its
    // stop time at 8 s.
    EXPECT_EQ(FrameOf(left(0)), 22050);
    EXPECT_EQ(FrameOf(left(frameAt(1000) - 1)), 66149);
    EXPECT_EQ(FrameOf(left(frameAt(1000))), 22050);
    EXPECT_EQ(FrameOf(left(frameAt(7500))), 22050 + frameAt(500));
    EXPECT_GT(std::abs(left(frameAt(8000) - 1)), 0.0f);
    EXPECT_EQ(peak(8000, 11000), 0.0f);

    const auto rightPeak = [&](double fromMs, double toMs) {
        float p = 0;
        for (long long f = frameAt(fromMs);
             f < std::min<long long>(frameAt(toMs), (long long)heard.size() / 2); ++f)
            p = std::max(p, std::abs(right(f)));
        return p;
    };
    // Right: cue 2 from its start, fading in; silent from its stop to cue 4.
    const auto r = [&](double ms) { return right(frameAt(ms)); };
    const auto gain = [&](double ms, long long srcFrame) {
        return double(r(ms)) / double(IndexValue(srcFrame, 1));
    };
    EXPECT_NEAR(gain(450, frameAt(250)), 0.505, 0.01); // half way through the fade-in
    EXPECT_NEAR(gain(1000, frameAt(800)), 1.0, 1e-6);
    EXPECT_NE(right(frameAt(2200) - 1), 0.0f);
    EXPECT_EQ(rightPeak(2200, 3300), 0.0f);
    // Cue 4 at half level, paused from about 4 s to 4.5 s, then on at half level.
    EXPECT_NEAR(r(3900), 0.25f, 1e-6f);
    EXPECT_EQ(r(4200), 0.0f);
    EXPECT_NEAR(r(4700), 0.25f, 1e-6f);
    // Cue 9 starts at 1 s of its file on the GO at 5 s, over cue 4.
    EXPECT_NEAR(r(5100) - 0.25f, IndexValue(44100 + frameAt(100), 1), 1e-5);
    // Cue 10 (0.25) joins at 6.3 s while cue 9 has faded out.
    EXPECT_NEAR(r(6600), 0.25f + 0.25f, 1e-6f);
    // Cue 4 faded out by 9 s; cue 13 sounded briefly and was stopped.
    EXPECT_NEAR(r(8516), 0.125f, 0.01f);
    EXPECT_EQ(rightPeak(9020, 9110), 0.0f);
    EXPECT_NEAR(rightPeak(9120, 9140), 0.5f, 1e-6f);
    EXPECT_EQ(rightPeak(9160, 20000), 0.0f);

    // Everything is finished and shows its idle colour.
    for (int row : {0, 1, 3, 8, 9, 12})
        EXPECT_FALSE(playing(row)) << row;
    EXPECT_EQ(colourOf(0), BackgroundBlue);
    EXPECT_EQ(colourOf(3), Blue);
}
