// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

using namespace audio;
using namespace Colours;

class AdvanceTest : public PlaybackTest {};

TEST_F(AdvanceTest, BumpRowOnTheLastRowChangesNothing) {
    load({{{Col::File, constWav("a.wav", 1)}}});
    select(0);
    // Loading and selecting may write to the log too; once cleared, anything in it comes from
    // BumpRow.
    view.log.clear();
    pb->BumpRow(true);
    EXPECT_EQ(pb->st.SelRow, 0);
    EXPECT_TRUE(view.log.isEmpty());
}

TEST_F(AdvanceTest, TimerCountsDownTheTimeLeft) {
    load({{{Col::File, writeConstWav(dir, "long.wav", 66 * 44100, 0.5f, 1, 16)},
           {Col::CueType, "2"}}});
    pb->options.TimerCountsDown = true;
    select(0);
    pb->btnPlayClick();
    // 66 s less 0.6 s is shown as 01:05, so the fraction is cut off, not rounded up.
    run(600); // 65.4 s left
    EXPECT_EQ(view.cells[0], "01:05");
    EXPECT_EQ(view.timeLeft, "01:05");
    // Switched while the cue is playing: after 1.6 s in all, the cell shows the elapsed time,
    // again without the fraction.
    pb->options.TimerCountsDown = false;
    run(1000);
    EXPECT_EQ(view.cells[0], "00:01");
}

TEST_F(AdvanceTest, TimeLineCueFiresAtThePositionInTheReferenceFile) {
    // Cue 1 starts 1 s into its file, so the offset of 1.5 s is measured in the file and not from
    // the GO.
    const QString f = indexWav("a.wav", 4);
    load({{{Col::File, f}, {Col::CueType, "2"}, {Col::StartTime, "1"}},
          {{Col::File, constWav("b.wav", 2, 0.25f)},
           {Col::CueType, "2"},
           {Col::TimeTrigger, "-1"},
           {Col::TimeRefCue, "1"},
           {Col::TimeOffset, "1.5"}}});
    select(0);
    pb->btnPlayClick();
    select(1); // armed
    run(1000);
    // Fired when cue 1 reached 1.5 s of its file: 0.5 s after it started.
    const long long fired = view.timeOf("colour 1 00ff00");
    // The cue may not fire early, and up to 100 ms late is accepted.
    EXPECT_GE(fired, 500);
    EXPECT_LE(fired, 600);
    // Firing also disarms, so the same trigger is not left waiting.
    EXPECT_EQ(pb->st.TimeRefRow, -1);
}

TEST_F(AdvanceTest, SelectingARowWithoutATimeTriggerDisarms) {
    load({{{Col::File, indexWav("a.wav", 3)}, {Col::CueType, "2"}},
          {{Col::File, constWav("b.wav", 2)},
           {Col::CueType, "2"},
           {Col::TimeTrigger, "-1"},
           {Col::TimeRefCue, "1"},
           {Col::TimeOffset, "0.5"}},
          {{Col::File, constWav("c.wav", 2)}, {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    select(1);
    // Moves off the armed row before its 0.5 s have come. The run below goes past that point, so a
    // trigger still armed would have fired.
    select(2);
    run(1000);
    EXPECT_FALSE(playing(1));
    EXPECT_FALSE(playing(2));
}

TEST_F(AdvanceTest, AdvanceAtEndSelectsAndAutoPlaysTheNextRow) {
    load({{{Col::File, constWav("a.wav", 1)}, {Col::Advance, "1"}},
          {{Col::File, indexWav("b.wav", 2)}, {Col::AutoPlay, "1"}}});
    select(0);
    pb->btnPlayClick();
    run(1500);
    // The end at 1000 ms, the advance timer 100 ms later.
    EXPECT_EQ(view.timeOf("colour 0 f0caa6"), 1000);
    EXPECT_EQ(view.timeOf("select 1"), 1100);
    // The search starts after the first cue's end, so that its sound is not taken for the
    // second's. The first sample of the index file is silent, hence one frame after the start at
    // 1100 ms.
    EXPECT_EQ(firstSound(1001), frameAt(1100) + 1); // index 0 is silent
    EXPECT_TRUE(playing(1));
}

TEST_F(AdvanceTest, AnEndedCueIsPreparedAgainAfterItsEnd) {
    load({{{Col::File, constWav("a.wav", 1)}, {Col::CueType, "2"}},
          {{Col::File, constWav("b.wav", 1)}}});
    select(0);
    pb->btnPlayClick();
    // Cleared after the GO, so that a caption written by the selection is not mistaken for the
    // later one.
    view.log.clear();
    run(2500);
    // End at 1000, the advance timer at 1100 finds nothing to do, 1.2 s later
    // the row is prepared again.
    EXPECT_EQ(view.timeOf("caption &Play\r\n#1"), 2300);
    // A source other than 0 shows that the row holds audio again, ready for another GO.
    EXPECT_NE(pb->rowAudio(0).CueSource, 0u);
    EXPECT_EQ(pb->st.SelRow, 0);
}

TEST_F(AdvanceTest, ScrollMovesTheTopRowWhenTheSelectionPassesTenRows) {
    std::vector<CueFields> rows(14, CueFields{{Col::File, "0"}, {Col::Advance, "0"}});
    load(rows);
    // While the list does not fit the view, going from row 11 to row 12 has to scroll it.
    view.fits = false;
    select(11);
    pb->BumpRow(true);
    EXPECT_EQ(view.top, 1);
    // Once everything fits, going on to row 13, the last one, leaves the top row alone.
    view.fits = true;
    pb->BumpRow(true);
    EXPECT_EQ(view.top, 1);
}

TEST_F(AdvanceTest, ControlCueOnARowOutsideTheListMovesOnAsIfItsTargetWereSilent) {
    // Both control cues point at row 99 of a list of three. The first has an advance code and
    // moves on; the second has 0 and stays.
    load({{{Col::File, "99"}, {Col::Action, "4"}, {Col::Advance, "2"}},
          {{Col::File, "99"}, {Col::Action, "4"}, {Col::Advance, "0"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    EXPECT_EQ(pb->st.SelRow, 1);
    pb->btnPlayClick(); // no advance code: stays
    EXPECT_EQ(pb->st.SelRow, 1);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(AdvanceTest, QuickCheckPreparesEveryRowWithoutPlayingOrAdvancing) {
    load({{{Col::File, constWav("a.wav", 1)}, {Col::AutoPlay, "1"}, {Col::Advance, "5"}},
          {{Col::File, "0"}, {Col::AutoPlay, "1"}},
          {{Col::File, constWav("b.wav", 1)}, {Col::CueType, "2"}}});
    pb->menQuickClick();
    // The rows come strictly in list order: the advance code 5 and the AutoPlay marks have no
    // effect on the check.
    EXPECT_EQ(view.entries("select"), QStringList({"select 0", "select 1", "select 2"}));
    // Three rows take 1500 ms, an average of 500 each. The call itself moves the clock, as the
    // test does not run the timers.
    EXPECT_EQ(timers.now(), 1500);
    EXPECT_EQ(peak(0, 1500), 0.0f);
    // Flags left set after the check would change how the next real cue behaves.
    EXPECT_FALSE(pb->st.EditorOpen || pb->st.CheckRunning || pb->st.NoAdvanceOnce);
}

// A cue tested with NoAdvanceOnce set ends without moving the list; the flag
// is used up.
TEST_F(AdvanceTest, NoAdvanceOnceHoldsOneEnd) {
    load({{{Col::File, constWav("a.wav", 0.5)}, {Col::Advance, "1"}},
          {{Col::File, constWav("b.wav", 0.5)}}});
    select(0);
    pb->st.NoAdvanceOnce = true;
    pb->btnPlayClick();
    // The cue ends at 500 ms and the advance timer would trip 100 ms later, so the run covers
    // both.
    run(1000);
    EXPECT_EQ(pb->st.SelRow, 0);
    EXPECT_FALSE(pb->st.NoAdvanceOnce);
}

namespace {
// Writes down what the engine asks for and remembers the row it fired, which is how the engine can
// tell whose end is reported.
struct FakeVideo : VideoLink {
    // -1 stands for no video cue. Preparing a row leaves it alone; firing one sets it.
    int mainPlayRow = -1;
    QString startText;
    QStringList calls;
    bool ParseDVD(int row) override {
        calls << QString("prepare %1").arg(row);
        return true;
    }
    void fireVideoCue(int row, int action) override {
        calls << QString("fire %1 %2").arg(row).arg(action);
        mainPlayRow = row;
    }
    // The slave has no row here, so an end reported for it cannot belong to the cue on the main
    // player.
    int playRow(bool master) const override { return master ? mainPlayRow : -1; }
    QString startPositionText() const override { return startText; }
};
} // namespace

TEST_F(AdvanceTest, VideoCuesGoThroughTheVideoLinkAndAdvanceAtTheirEnd) {
    FakeVideo video;
    PlaybackLinks links{&midi, &lighting, &osc, &power, &video};
    // The links are handed over at construction, so the engine is built anew with the fake before
    // the rows are loaded.
    pb = std::make_unique<PlaybackEngine>(*engine, *channels, data, view, timers, links);
    load(
        {{{Col::File, "intro.mp4"}, {Col::CueType, "4"}, {Col::Advance, "1"}}, {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    EXPECT_EQ(video.calls, QStringList({"prepare 0", "fire 0 0"}));
    // The argument tells which player ended: false must leave the row alone, true moves on by its
    // advance code.
    pb->AdvAtend(false); // the slave player's end: not this cue's
    EXPECT_EQ(pb->st.SelRow, 0);
    pb->AdvAtend(true);
    EXPECT_EQ(pb->st.SelRow, 1);
}

// A control cue that sets its target's level at once and moves on at its
// start: the level is reached during the move, while the control cue is still
// selected. The next cue, set to move on at its end, must then play to its end.
TEST_F(AdvanceTest, AnEndOfSlideMovesOnOnlyFromTheRowWhoseSlideItWas) {
    // Runs the whole sequence for two cue types of the target, as the slide has to behave alike
    // for both.
    for (const char* targetType : {"2", "0"}) {
        SCOPED_TRACE(targetType);
        load({{{Col::File, constWav("a.wav", 3)}, {Col::CueType, targetType}},
              {{Col::File, "1"},
               {Col::FadeIn, "0"},
               {Col::Level2L, "50"},
               {Col::Level2R, "50"},
               {Col::Advance, "2"}},
              {{Col::File, constWav("c.wav", 0.5)},
               {Col::CueType, "2"},
               {Col::Advance, "1"},
               {Col::AutoPlay, "1"}},
              {{Col::File, indexWav("d.wav", 1)}, {Col::CueType, "2"}, {Col::AutoPlay, "1"}}});
        select(0);
        pb->btnPlayClick();
        run(200);
        select(1);
        view.log.clear();
        // The clock is not reset between the two rounds, so times are compared with this GO and
        // not with 0.
        const long long go = timers.now();
        pb->btnPlayClick();
        run(1000);
        const long long c = view.timeOf("select 2"), d = view.timeOf("select 3");
        ASSERT_GE(c, go);
        // One change to this colour means that cue C was started once, not started again by the
        // finished slide.
        EXPECT_TRUE(view.entries("colour 2 00ff00").size() == 1);
        // C plays its 500 ms; the advance timer trips 100 ms after its end.
        EXPECT_GE(d, c + 500);
        // 500 ms of sound and 100 of the advance timer, with 20 ms to spare.
        EXPECT_LE(d, c + 620);
        // The 3 s target may still be sounding, and the next round must start from silence.
        pb->btnStopAllClick();
        run(100);
    }
}
