// SPDX-License-Identifier: GPL-3.0-or-later
// GO protection: which GOs of a sequence pass, whatever their source.
#include "tavrel/playback/goguard.h"

#include <gtest/gtest.h>
#include <vector>

TEST(GoGuard, AGoWithinTheWindowOfTheLastPassedGoIsRefused) {
    const struct {
        int window;
        std::vector<int64_t> at;
        std::vector<bool> passes;
    } cases[] = {
        {0, {0, 1, 2}, {true, true, true}}, // off: every GO fires
        {500, {0, 200}, {true, false}},
        {500, {0, 700}, {true, true}},
        {500, {0, 499, 500}, {true, false, true}},
        // Refused GOs do not move the window on: a chattering contact
        // cannot keep GO locked out.
        {250, {0, 100, 200, 260, 400, 520}, {true, false, false, true, false, true}},
        {1000, {5000, 5999, 6000}, {true, false, true}},
    };
    for (const auto& c : cases) {
        GoGuard guard;
        guard.setWindow(c.window);
        for (size_t i = 0; i < c.at.size(); ++i)
            EXPECT_EQ(guard.admit(c.at[i], "play key"), c.passes[i])
                << "window " << c.window << ", GO at " << c.at[i];
    }
}

TEST(GoGuard, TheRefusalSaysWhatWasIgnoredAndWhy) {
    GoGuard guard;
    guard.setWindow(500);
    QString why;
    ASSERT_TRUE(guard.admit(1000, "play key", &why));
    EXPECT_TRUE(why.isEmpty());
    ASSERT_FALSE(guard.admit(1200, "OSC play", &why));
    EXPECT_EQ(why, "GO ignored: OSC play 200 ms after the last GO (GO protection 500 ms)");
}
