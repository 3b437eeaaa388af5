// SPDX-License-Identifier: GPL-3.0-or-later
// What the Playing panel is given: the cues that sound or run, with their
// times and states, and the texts and colours of its lines.
#include "playbackfixture.h"
#include "tavrel/show/contrast.h"

using State = PlayingCue::State;
using Kind = PlayingCue::Kind;

namespace {
// Checks what the Playing panel is given, first from cues running in the engine and then from the
// text and colour functions alone. The engine test is one continuous story: a looping background,
// an independent cue that is paused and resumed, a fade of the background and a wait cue, each
// step building on the state the last one left. The PlayingLines tests need no engine and pass
// hand-made values. cueOf() returns a pointer into the list it was given, so that list must
// outlive the pointer.
const PlayingCue* cueOf(const std::vector<PlayingCue>& cues, int row) {
    for (const PlayingCue& c : cues)
        if (c.row == row) return &c;
    return nullptr;
}
} // namespace

class PlayingTest : public PlaybackTest {};

TEST_F(PlayingTest, RunningCuesWithTheirTimesAndStates) {
    // Rows 0 and 1 are sounds of 3 s and 2 s. Row 2 has "0" as its file and waits for its FadeIn
    // of 20 tenths, which is 2 s. Row 3 acts on cue 1, the background in row 0, over 10 tenths.
    load({{{Col::File, constWav("bg.wav", 3)}, {Col::CueType, "1"}, {Col::Loop, "1"}},
          {{Col::File, constWav("q.wav", 2)}, {Col::CueType, "2"}},
          {{Col::File, "0"}, {Col::FadeIn, "20"}},
          {{Col::File, "1"}, {Col::Action, "3"}, {Col::FadeIn, "10"}}});
    EXPECT_TRUE(pb->playingCues().empty());
    select(0);
    pb->btnPlayClick();
    run(500);
    select(1);
    pb->btnPlayClick();
    run(300);
    auto cues = pb->playingCues();
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].state, State::Looping);
    // The background has run for both steps, 500 + 300 ms, and has 3 - 0.8 = 2.2 s left of this
    // pass. The second cue ran only for the last 300 ms, which leaves 1.7 of its 2 s.
    EXPECT_NEAR(cues[0].elapsed, 0.8, 0.05);
    EXPECT_NEAR(cues[0].remaining(), 2.2, 0.05);
    EXPECT_EQ(cues[1].state, State::Playing);
    EXPECT_EQ(cues[1].kind, Kind::Sound);
    EXPECT_NEAR(cues[1].remaining(), 1.7, 0.05);

    pb->btnPauseClick(); // the last fired cue
    run(400);
    // playingCues() returns a temporary list that is gone after this statement, so the entry is
    // copied and not kept as a pointer.
    const PlayingCue paused = *cueOf(pb->playingCues(), 1);
    EXPECT_EQ(paused.state, State::Paused);
    EXPECT_NEAR(paused.elapsed, 0.3, 0.05); // frozen
    pb->btnNotClick();
    run(100);
    EXPECT_EQ(cueOf(pb->playingCues(), 1)->state, State::Playing);

    select(3);
    pb->btnPlayClick(); // fades the background out over 1 s
    run(200);
    EXPECT_EQ(cueOf(pb->playingCues(), 0)->state, State::Fading);
    // With the 200 ms before, this passes the end of the 1 s fade, after which the cue leaves the
    // list altogether.
    run(1000);
    EXPECT_EQ(cueOf(pb->playingCues(), 0), nullptr);

    select(2);
    pb->btnPlayClick(); // a wait cue of 2 s
    run(500);
    // The list is kept in a variable here because wait points into it.
    cues = pb->playingCues();
    const PlayingCue* wait = cueOf(cues, 2);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->kind, Kind::Wait);
    EXPECT_NEAR(wait->remaining(), 1.5, 0.11);
    pb->btnStopAllClick();
    EXPECT_TRUE(pb->playingCues().empty());
}

TEST(PlayingLines, TimesStatesAndBars) {
    // Elapsed time drops the fraction, so 65.9 s reads 1:05, and a negative time reads as zero.
    EXPECT_EQ(elapsedText(65.9), "1:05");
    EXPECT_EQ(elapsedText(3725), "1:02:05");
    EXPECT_EQ(elapsedText(-1), "0:00");
    EXPECT_EQ(remainingText(3.46), "-0:03.5"); // tenths rounded up
    EXPECT_EQ(remainingText(0.01), "-0:00.1");
    EXPECT_EQ(remainingText(0), "-0:00.0");
    // The form is chosen by the value before rounding. 9.95 is under 10 and keeps its tenths
    // although it rounds up to 10.0, while 10 itself is shown in whole seconds.
    EXPECT_EQ(remainingText(9.95), "-0:10.0");
    EXPECT_EQ(remainingText(10), "-0:10");
    // Whole seconds are rounded up as well: 60.2 becomes 61, shown as 1:01.
    EXPECT_EQ(remainingText(60.2), "-1:01");

    PlayingCue c;
    // The line shows the cue number, which is the row plus one, so row 4 reads "5". With 1 of 4 s
    // gone, 3 s remain and the bar stands at 0.25.
    c.row = 4;
    c.elapsed = 1;
    c.length = 4;
    c.state = State::Paused;
    PlayingLine l = playingLine(c, "Thunder");
    EXPECT_EQ(l.number, "5");
    EXPECT_EQ(l.description, "Thunder");
    EXPECT_EQ(l.remaining, "-0:03.0");
    EXPECT_EQ(l.state, "PAUSED");
    EXPECT_DOUBLE_EQ(l.progress, 0.25);
    c.kind = Kind::Video; // a player's cue: no length known
    // A negative length stands for unknown. The line then has no remaining time, and its progress
    // is below 0 so that it cannot be taken for an empty bar.
    c.length = -1;
    c.state = State::Playing;
    l = playingLine(c, "Film");
    EXPECT_EQ(l.description, "Film (video)");
    EXPECT_TRUE(l.remaining.isEmpty());
    EXPECT_TRUE(l.state.isEmpty());
    EXPECT_LT(l.progress, 0);
    c.kind = Kind::Picture;
    EXPECT_EQ(playingLine(c, "Map").description, "Map (picture)");
    c.kind = Kind::Playlist;
    c.entry = "02 Overture.mp3";
    EXPECT_EQ(playingLine(c, "Preshow").description, "Preshow (02 Overture.mp3)");
}

TEST(PlayingLines, APlaylistEntryIsNamedWithoutItsFolders) {
    const char* cases[][2] = {
        {"02 Overture.mp3", "02 Overture.mp3"},
        {"music/a b.wav", "a b.wav"},
        {"C:\\Show\\Sound\\Bell.WAV", "Bell.WAV"},
        {"/srv/show/x.ogg ", "x.ogg"},
    };
    // Both kinds of slash end a folder name, whatever system the test runs on, and a blank after
    // the name is dropped.
    for (const auto& [entry, name] : cases)
        EXPECT_EQ(entryFileName(entry), name) << entry;
}

TEST(PlayingLines, EveryStateReadsOnThePanelInEveryScheme) {
    for (const ColourScheme s : {ColourScheme::Light, ColourScheme::Dark, ColourScheme::Black}) {
        const PlayingColours c = playingColours(s);
        EXPECT_GE(contrastRatio(c.text, c.background), ReadableContrast) << int(s);
        for (size_t i = 0; i < c.state.size(); ++i) {
            EXPECT_GE(contrastRatio(c.state[i], c.background), ReadableContrast) << int(s);
            // Comparing each state only with those before it covers every pair once. Two states in
            // the same colour could not be told apart.
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(c.state[i], c.state[j]) << int(s);
        }
    }
}

TEST(PlayingLines, TheListsTimeCellMarksCountdownsAndRemainingTime) {
    // The minus sign marks remaining time, and an empty cell stays empty rather than showing a
    // lone minus. A text without a colon is a fade countdown and gets the F whichever way the
    // clock counts.
    const struct {
        const char* text;
        bool countsDown, wait;
        const char* shown;
    } cases[] = {
        {"", true, false, ""},
        {"00:12", false, false, "00:12"},
        {"01:05", true, false, "-01:05"}, // remaining time
        {"00:02", true, true, "00:02"},   // a wait cue counts down anyway
        {"3", false, false, "F 3"},       // a fade countdown
        {"3", true, false, "F 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownTimeCell(c.text, c.countsDown, c.wait), c.shown) << c.text;
}
