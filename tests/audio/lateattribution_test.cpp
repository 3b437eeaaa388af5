// SPDX-License-Identifier: GPL-3.0-or-later
// The soak's reading of late periods: time that the processor stood still
// is taken out of a late period before it counts as ours.
#include "bench/lateattribution.h"

#include <gtest/gtest.h>

using namespace lateattribution;

TEST(LateAttribution, OnlyTimeTheProcessorStoodStillWhileTheRenderRanExplainsIt) {
    const double period = 0.00533;
    // Processor 1 stood still 10 ms from t = 100.002; processor 0 from 200.
    const std::vector<Stall> stalls{{1, 100.002, 100.012}, {0, 200.0, 200.030}};
    struct Case {
        const char* what;
        LatePeriod p;
        bool explained;
    };
    for (const Case& c : {
             Case{
                 "14 ms on processor 1, 10 of them standing still", {100.0, 0.014, 0.014, 1}, true},
             Case{"the same on processor 0, which did not stop", {100.0, 0.014, 0.014, 0}, false},
             Case{"20 ms of work around the stop: still late", {100.0, 0.030, 0.030, 1}, false},
             Case{"the stop partly before the render", {100.009, 0.010, 0.010, 1}, false},
             Case{"the thread moved to another processor", {100.0, 0.014, 0.014, -1}, false},
             // 14 ms of processor time in 24 ms: 10 ms waiting its turn, when
             // the stop was not counted as its processor time.
             Case{"the stop fell while it waited its turn", {100.0, 0.024, 0.014, 1}, false},
             Case{"a 30 ms stop inside a 32 ms render", {199.999, 0.032, 0.032, 0}, true},
         })
        EXPECT_EQ(explainedByStalls(c.p, stalls, period), c.explained) << c.what;
}

// The thread's clock can run ahead on a virtual machine: a render cannot
// use more processor time than it lasted.
TEST(LateAttribution, ProcessorTimeBeyondTheRendersLengthIsTheClocksFault) {
    const double period = 0.00533;
    EXPECT_TRUE(explainedByClock({100.0, 0.00003, 0.00709, 0}, period)); // 7 ms in 30 us
    EXPECT_FALSE(explainedByClock({100.0, 0.014, 0.014, 0}, period));
    EXPECT_FALSE(explainedByClock({100.0, 0.024, 0.014, 0}, period)); // waited its turn too
}

TEST(LateAttribution, ReadsTheWatchersLinesAndTheProgramsLog) {
    const auto stalls = parseStalls("1 1765857092.601000 1765857092.613000\n"
                                    "garbage\n0 5 4\n0 1765857093.000000 1765857093.004000\n");
    ASSERT_EQ(stalls.size(), 2u);
    EXPECT_EQ(stalls[0].cpu, 1);
    EXPECT_NEAR(stalls[0].end - stalls[0].start, 0.012, 1e-6);
    const auto periods = parseLatePeriods(
        "04:11:32.619 - Sound output 1 missed a period (xrun 91)\n"
        "04:11:32.619 - Sound output 1: our mixing made a period late (1 so far, xrun 102): 14.20 "
        "ms of processor time in 14.31 ms from 04:11:32.601 (1765857092.601234 s) on processor 1\n"
        "04:11:40.000 - Sound output 1: our mixing made a period late (2 so far, xrun 110)\n"
        "04:12:00.000 - Sound output 1: our mixing made a period late (3 so far, xrun 120): 6.00 "
        "ms of processor time in 6.50 ms from 04:11:59.990 (1765857119.990000 s) on processor "
        "-1\n");
    ASSERT_EQ(periods.size(), 2u); // the line without its times says nothing of it
    EXPECT_DOUBLE_EQ(periods[0].cpuTime, 0.0142);
    EXPECT_DOUBLE_EQ(periods[0].wall, 0.01431);
    EXPECT_NEAR(periods[0].start, 1765857092.601234, 1e-6);
    EXPECT_EQ(periods[0].cpu, 1);
    EXPECT_EQ(periods[1].cpu, -1);
    EXPECT_TRUE(explainedByStalls(periods[0], stalls, 0.00533));
}
