// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/mtc.h"
#include "tavrel/timecode/timecode.h"
#include "tavrel/timecode/timecodechase.h"

#include <gtest/gtest.h>

using namespace timecode;

TEST(Timecode, LabelsAndFramesAtEveryRate) {
    struct Case {
        Rate rate;
        std::int64_t frame;
        Label label;
    } const cases[] = {
        {Rate::Fps25, 90000, {1, 0, 0, 0}},
        {Rate::Fps24, 24 * 61 + 23, {0, 1, 1, 23}},
        {Rate::Fps30, 30 * 3600 * 23 + 29, {23, 0, 0, 29}},
        {Rate::Fps2997df, 1799, {0, 0, 59, 29}},
        {Rate::Fps2997df, 1800, {0, 1, 0, 2}}, // 00 and 01 are dropped
        {Rate::Fps2997df, 17981, {0, 9, 59, 29}},
        {Rate::Fps2997df, 17982, {0, 10, 0, 0}}, // every tenth minute keeps them
        {Rate::Fps2997df, 107892, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toLabel(c.frame, c.rate), c.label) << c.frame;
        EXPECT_EQ(toFrame(c.label, c.rate), c.frame) << c.frame;
    }
    // Every frame of the first twenty minutes at 29.97df reads back.
    for (std::int64_t n = 0; n < 2 * 17982 + 100; ++n)
        ASSERT_EQ(toFrame(toLabel(n, Rate::Fps2997df), Rate::Fps2997df), n);
    EXPECT_EQ(toLabel(framesPerDay(Rate::Fps25) + 3, Rate::Fps25), (Label{0, 0, 0, 3}));
    // Labels a rate does not have.
    EXPECT_FALSE(toFrame({0, 1, 0, 0}, Rate::Fps2997df));
    EXPECT_FALSE(toFrame({0, 1, 0, 1}, Rate::Fps2997df));
    EXPECT_FALSE(toFrame({0, 0, 0, 25}, Rate::Fps25));
    EXPECT_FALSE(toFrame({24, 0, 0, 0}, Rate::Fps30));
}

TEST(Timecode, TextsOfLabelsAndRates) {
    EXPECT_EQ(parseLabel("01:02:03:04"), (Label{1, 2, 3, 4}));
    EXPECT_EQ(parseLabel("1:2:3;4"), (Label{1, 2, 3, 4}));
    for (const char* bad :
         {"", "01:02:03", "01:02:03:04:05", "1:2:3:", "001:02:03:04", "a1:02:03:04", "01;02:03:04"})
        EXPECT_FALSE(parseLabel(bad)) << bad;
    EXPECT_EQ(format({0, 59, 59, 29}, Rate::Fps2997df), "00:59:59;29");
    EXPECT_EQ(format({10, 0, 0, 0}, Rate::Fps25), "10:00:00:00");
    EXPECT_EQ(parseRate("29.97df"), Rate::Fps2997df);
    EXPECT_EQ(parseRate("24"), Rate::Fps24);
    EXPECT_FALSE(parseRate("23.976"));
    // Packed as a cue stores it (a float), read back exactly.
    for (const Label& l : {Label{0, 0, 10, 12}, Label{23, 59, 59, 29}, Label{10, 0, 0, 0}})
        EXPECT_EQ(unpackLabel(double(float(packLabel(l)))), l);
    EXPECT_EQ(unpackLabel(-1), Label{});
}

namespace {
std::vector<std::uint8_t> quarterFrames(std::int64_t start, Rate r, std::int64_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t i = 0; i < count; ++i) {
        bytes.push_back(0xF1);
        bytes.push_back(mtcQuarterFrameData(start, i, r));
    }
    return bytes;
}
} // namespace

TEST(Mtc, QuarterFramesReadBackAsTheFramesTheyWereSentAt) {
    struct Case {
        Rate rate;
        Label start;
    } const cases[] = {{Rate::Fps24, {0, 0, 59, 12}},
                       {Rate::Fps25, {9, 59, 59, 0}},
                       {Rate::Fps2997df, {0, 0, 59, 20}}, // across a dropped pair
                       {Rate::Fps30, {23, 59, 58, 0}}};
    for (const Case& c : cases) {
        const std::int64_t start = *toFrame(c.start, c.rate);
        MtcParser parser;
        const auto bytes = quarterFrames(start, c.rate, 4 * 60);
        std::int64_t index = -1;
        int events = 0;
        for (size_t b = 0; b < bytes.size(); ++b) {
            if (b % 2 == 1) ++index;
            const auto e = parser.feed(bytes[b]);
            if (!e) continue;
            ++events;
            EXPECT_EQ(e->rate, c.rate);
            EXPECT_EQ(e->jumped, events == 1);
            ASSERT_EQ(e->quarters, start * 4 + index) << format(c.start, c.rate);
        }
        EXPECT_EQ(events, 4 * 60 - 7); // locked at the eighth piece
    }
}

TEST(Mtc, FullFramesGapsAndOtherBytes) {
    const std::int64_t start = *toFrame({1, 0, 0, 0}, Rate::Fps25);
    MtcParser parser;
    // A locate.
    const auto full = mtcFullFrame(start, Rate::Fps25);
    std::optional<MtcParser::Event> e;
    for (auto b : full)
        if (auto got = parser.feed(b)) e = got;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, MtcParser::Event::FullFrame);
    EXPECT_EQ(e->quarters, start * 4);
    EXPECT_FALSE(parser.locked());
    // Quarter frames with a clock byte inside one and a note between two.
    auto bytes = quarterFrames(start, Rate::Fps25, 16);
    bytes.insert(bytes.begin() + 3, 0xF8);
    bytes.insert(bytes.begin() + 7, {0x90, 0x3C, 0x40});
    int events = 0;
    for (auto b : bytes)
        events += parser.feed(b).has_value();
    EXPECT_TRUE(parser.locked());
    EXPECT_EQ(events, 16 - 7);
    // A missing piece unlocks until eight in order came again.
    auto later = quarterFrames(start, Rate::Fps25, 40);
    later.erase(later.begin() + 2 * 17, later.begin() + 2 * 18);
    int after = 0;
    for (size_t b = 2 * 16; b < later.size(); ++b)
        after += parser.feed(later[b]).has_value();
    EXPECT_TRUE(parser.locked());
    // Piece 0 before the gap, then relocked at the piece 7 of the next whole label.
    EXPECT_EQ(after, 1 + 40 - 24 - 7);
    // Broken sysex and a label a rate does not have are ignored.
    for (std::uint8_t b : {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x40, 0x01, 0x00, 0x00, 0xF7})
        EXPECT_FALSE(parser.feed(b)) << int(b); // 29.97df 00:01:00;00
    for (std::uint8_t b : {0xF0, 0x7F, 0x7F, 0x01, 0xF7})
        EXPECT_FALSE(parser.feed(b));
}

namespace {
constexpr std::int64_t FrameUs = 40000; // 25 fps
}

TEST(TimecodeChase, RunningOnFiresEachCueOnceWhenItsTimeIsPassed) {
    TimecodeChase chase(10, 8);
    chase.setTriggers({{3, {0, 0, 10, 0}}, {7, {0, 0, 10, 2}}, {9, {0, 0, 20, 0}}});
    std::vector<int> fired;
    std::vector<std::int64_t> when;
    // LTC from 00:00:09:00, one position a frame.
    for (int i = 0; i <= 50; ++i) {
        for (int row : chase.position(225 + i, Rate::Fps25, i * FrameUs)) {
            fired.push_back(row);
            when.push_back(225 + i);
        }
    }
    EXPECT_EQ(fired, (std::vector<int>{3, 7}));
    EXPECT_EQ(when, (std::vector<std::int64_t>{250, 252}));
    // The position held for a moment (the same frame again) fires nothing more.
    EXPECT_TRUE(chase.position(275, Rate::Fps25, 50 * FrameUs + 100).empty());
}

TEST(TimecodeChase, JumpsFireOnlyWithinToleranceAndReArm) {
    TimecodeChase chase(10, 8);
    chase.setTriggers({{1, {0, 0, 4, 0}}, {2, {0, 0, 8, 0}}, {3, {0, 0, 12, 0}}});
    std::int64_t t = 0;
    auto at = [&](double frame) { return chase.position(frame, Rate::Fps25, t += FrameUs); };
    EXPECT_TRUE(at(50).empty());
    // 00:00:04:05: five frames past cue 1, within the tolerance.
    EXPECT_EQ(at(105), std::vector<int>{1});
    // A jump far past cue 2 does not fire it; cue 3 is ahead.
    EXPECT_TRUE(at(250).empty());
    EXPECT_EQ(at(300), std::vector<int>{3}) << "jumped to 12:00 exactly";
    // Back before every cue: all armed again, run on through cue 1.
    EXPECT_TRUE(at(90).empty());
    std::vector<int> fired;
    for (int f = 91; f <= 110; ++f)
        for (int row : at(f))
            fired.push_back(row);
    EXPECT_EQ(fired, std::vector<int>{1});
    // A locate marked as such is a jump even when it is close.
    EXPECT_TRUE(chase.position(112, Rate::Fps25, t += FrameUs, true).empty());
}

TEST(TimecodeChase, DropOutsFreewheelAFewFramesThenStop) {
    TimecodeChase chase(10, 8);
    chase.setTriggers({{1, {0, 0, 10, 4}}, {2, {0, 0, 10, 12}}});
    for (int i = 0; i <= 10; ++i)
        chase.position(240 + i, Rate::Fps25, i * FrameUs);
    // The source stops at 00:00:10:00; ticks every 10 ms.
    std::vector<int> fired;
    std::int64_t t = 10 * FrameUs;
    while (t < 30 * FrameUs) {
        t += 10000;
        for (int row : chase.tick(t))
            fired.push_back(row);
        if (t == 12 * FrameUs) {
            EXPECT_EQ(chase.state(), TimecodeChase::State::Freewheel);
        }
    }
    EXPECT_EQ(fired, std::vector<int>{1}) << "04 is within the freewheel, 12 is not";
    EXPECT_EQ(chase.state(), TimecodeChase::State::Stopped);
    // Back where it stopped: a first position after a stop is a jump.
    EXPECT_TRUE(chase.position(259, Rate::Fps25, t).empty());
    EXPECT_EQ(chase.position(262, Rate::Fps25, t + 3 * FrameUs), std::vector<int>{2});
}

TEST(TimecodeChase, CuesAtADroppedLabelFireAtTheFrameAfterIt) {
    TimecodeChase chase;
    chase.setTriggers({{5, {0, 1, 0, 0}}}); // 00:01:00;00 does not exist at 29.97df
    std::vector<int> fired;
    for (std::int64_t f = 1790; f < 1810; ++f)
        for (int row : chase.position(double(f), Rate::Fps2997df, f * 33367))
            if (row == 5) {
                EXPECT_EQ(f, 1800) << "00:01:00;02";
            }
}
