// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/cuenumberentry.h"

#include <gtest/gtest.h>

// Keys typed one after another in a list of 20 cues, and the row each selects.
TEST(CueNumberEntryTest, EachDigitSelectsTheCueTypedSoFar) {
    struct Case {
        const char* what;
        const char* keys; // digits, '.' for the decimal point
        std::vector<int> rows;
        const char* left; // the entry afterwards
    } cases[] = {
        {"1 then 2: cue 12", "12", {0, 11}, "12"},
        {"a leading 0 is ignored", "015", {-1, 0, 14}, "15"},
        {"a 0 inside counts", "20", {1, 19}, "20"},
        {"past the last cue clears", "213", {1, -1, 2}, "3"},
        {"the decimal point clears", "1.4", {0, -1, 3}, "4"},
        {"a long number never selects", "99999999999999999999", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CueNumberEntry entry;
        std::vector<int> rows;
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '.') {
                entry.decimalPoint();
                rows.push_back(-1);
            } else {
                rows.push_back(entry.digit(*k - '0', 20));
            }
        }
        if (!c.rows.empty()) {
            EXPECT_EQ(rows, c.rows);
        }
        EXPECT_EQ(entry.text(), QString(c.left));
    }
}

TEST(CueNumberEntryTest, AnEmptyListSelectsNothing) {
    CueNumberEntry entry;
    EXPECT_EQ(entry.digit(1, 0), -1);
    EXPECT_TRUE(entry.text().isEmpty());
    EXPECT_EQ(entry.digit(10, 5), -1); // not a digit
}
