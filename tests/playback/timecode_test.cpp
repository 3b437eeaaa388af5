// SPDX-License-Identifier: GPL-3.0-or-later
// Timecode cues and cues fired by incoming timecode, on the null card.
#include "playbackfixture.h"
#include "tavrel/timecode/timecodecue.h"

#include <deque>

namespace {

// The timecode ports: what was started, and positions the test hands in.
struct FakeTimecode : timecode::TimecodeLink {
    std::vector<timecode::OutRun> started;
    int stops = 0;
    // Positions wait here in the order they were pushed; poll() hands out the oldest first, one a
    // call.
    std::deque<timecode::InPosition> in;
    // The fake clock in microseconds: it stands still until a test sets it, so the age of a
    // position never depends on how fast the test runs.
    std::int64_t now = 0;
    void start(const timecode::OutRun& run) override { started.push_back(run); }
    void stop() override { ++stops; }
    // On an empty queue the result is false and *p keeps its old contents, so a caller may read *p
    // only after true.
    bool poll(timecode::InPosition* p) override {
        if (in.empty()) return false;
        *p = in.front();
        in.pop_front();
        return true;
    }
    std::int64_t nowUsecs() const override { return now; }
};

class TimecodeTest : public PlaybackTest {
protected:
    FakeTimecode tc;
    // The engine takes its links at construction, so pb is replaced here by one that also holds
    // &tc. This has to happen before a test calls load() or sets options, as those act on the pb
    // of that moment.
    TimecodeTest() {
        PlaybackLinks links{&midi, &lighting, &osc, &power, nullptr, nullptr, &tc};
        pb = std::make_unique<PlaybackEngine>(*engine, *channels, data, view, timers, links);
    }
    // Incoming timecode at 25 fps, one frame a position, up to `last`.
    void positions(double first, double last,
                   timecode::InPosition::Source source = timecode::InPosition::Ltc) {
        // Both ends are included: positions(250, 250) hands in exactly one frame.
        for (double f = first; f <= last; ++f) {
            // One frame at 25 fps lasts 1000000 / 25 = 40000 microseconds, so frame 250 is stamped
            // 10000000, ten seconds.
            tc.now = std::int64_t(f * 40000);
            // The stamp equals the clock, so each position has no age when the tick right below
            // takes it.
            tc.in.push_back({source, timecode::Rate::Fps25, f, tc.now, false});
            pb->timecodeTick();
        }
    }
};

} // namespace

TEST(TimecodeCueText, WordsInAnyOrderWithDefaults) {
    using timecode::Rate;
    // Refused rows are checked on text and ok alone, and a stop row on stop besides; their
    // remaining fields are fillers.
    struct Case {
        const char* text;
        bool ok, stop, ltc, mtc;
        Rate rate;
        timecode::Label start;
    } const cases[] = {
        {"ltc mtc 25 01:00:00:00", true, false, true, true, Rate::Fps25, {1, 0, 0, 0}},
        {"00:59:50;00 29.97df LTC", true, false, true, false, Rate::Fps2997df, {0, 59, 50, 0}},
        {"mtc", true, false, false, true, Rate::Fps25, {}},
        {"  30  ", true, false, true, true, Rate::Fps30, {}},
        {"stop", true, true, false, false, Rate::Fps25, {}},
        {"ltc 31", false, false, false, false, Rate::Fps25, {}},
        {"ltc 25 00:00:00:25", false, false, false, false, Rate::Fps25, {}},    // no such frame
        {"29.97df 00:01:00;00", false, false, false, false, Rate::Fps25, {}},   // dropped
        {"ltc 25 24 00:00:01:00", false, false, false, false, Rate::Fps25, {}}, // two rates
        {"stop ltc", false, false, false, false, Rate::Fps25, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = timecode::parseTimecodeCue(c.text);
        // An assertion that ends the test, because the lines below dereference the cue.
        ASSERT_EQ(r.cue.has_value(), c.ok) << r.error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(r.error.isEmpty());
            continue;
        }
        EXPECT_EQ(r.cue->stop, c.stop);
        if (c.stop) continue;
        EXPECT_EQ(r.cue->run.ltc, c.ltc);
        EXPECT_EQ(r.cue->run.mtc, c.mtc);
        EXPECT_EQ(r.cue->run.rate, c.rate);
        // toFrame() is dereferenced unchecked, so an accepted row must name a label that exists at
        // its rate. An empty start means 00:00:00:00.
        EXPECT_EQ(r.cue->run.start, *timecode::toFrame(c.start, c.rate));
    }
}

TEST_F(TimecodeTest, ATimecodeCueStartsItsRunMovesOnAndStopAllStopsIt) {
    load({{{Col::File, "ltc 29.97df 00:59:50;00"}, {Col::CueType, "10"}},
          {{Col::File, constWav("a.wav", 2)}},
          {{Col::File, "ltc 31"}, {Col::CueType, "10"}}});
    select(0);
    pb->btnPlayClick();
    ASSERT_EQ(tc.started.size(), 1u);
    EXPECT_EQ(tc.started[0].rate, timecode::Rate::Fps2997df);
    EXPECT_EQ(tc.started[0].start, *timecode::toFrame({0, 59, 50, 0}, timecode::Rate::Fps2997df));
    EXPECT_TRUE(tc.started[0].ltc);
    EXPECT_FALSE(tc.started[0].mtc);
    EXPECT_EQ(pb->st.SelRow, 1) << "a command cue moves the list on";
    pb->btnStopAllClick();
    EXPECT_EQ(tc.stops, 1);
    // A text that is no timecode is refused where it is prepared; nothing runs.
    select(2);
    // Selecting the row is enough to raise the fault; Play is not pressed, and the count of
    // started runs stays at the one from row 0.
    EXPECT_TRUE(pb->st.CueFault);
    EXPECT_EQ(tc.started.size(), 1u);
}

TEST_F(TimecodeTest, IncomingTimecodeFiresItsCueOnceAndLeavesTheSelection) {
    load({{{Col::File, constWav("a.wav", 2)}},
          {{Col::File, constWav("b.wav", 2)},
           {Col::CueType, "2"},
           {Col::TimeTrigger, "-1"},
           {Col::TimeRefCue, "0"},
           {Col::TimeOffset, QString::number(timecode::packLabel({0, 0, 10, 0}))}}});
    select(0);
    // Stops one frame short: 10 s at 25 fps is frame 250, so frame 249 must not fire the cue yet.
    positions(240, 249);
    EXPECT_FALSE(playing(1));
    positions(250, 250);
    EXPECT_TRUE(playing(1)) << "fired at 00:00:10:00";
    EXPECT_EQ(pb->gridRow(), 0);
    EXPECT_EQ(view.selected, 0) << "the selection is put back";
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(pb->st.SelRow, 0);
}

TEST_F(TimecodeTest, TheChosenTimecodeAloneIsFollowed) {
    pb->options.TimecodeInput = "mtc";
    load({{{Col::File, constWav("a.wav", 2)}},
          {{Col::File, constWav("b.wav", 2)},
           {Col::CueType, "2"},
           {Col::TimeTrigger, "-1"},
           {Col::TimeRefCue, "0"},
           {Col::TimeOffset, "10"}}});
    select(0);
    // Frames 245 to 255 run from 9.8 s to 10.2 s, across the cue's time. The second pass repeats
    // them with the clock set back, so the source is what differs between the two.
    positions(245, 255, timecode::InPosition::Ltc);
    EXPECT_FALSE(playing(1)) << "LTC is not followed";
    positions(245, 255, timecode::InPosition::Mtc);
    EXPECT_TRUE(playing(1));
}
