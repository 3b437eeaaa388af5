// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/numeric.h"
#include "common/win1252.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(Win1252, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = fromWin1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC)); // euro sign
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0xE9], QChar(0xE9)); // é
    EXPECT_EQ(toWin1252(text), all);
    EXPECT_EQ(toWin1252(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
}

TEST(Numeric, IsNumeric) {
    for (const char* yes : {"12", "0", " 1 ", "(3)", "-1.5", "+2"})
        EXPECT_TRUE(IsNumeric(yes)) << yes;
    for (const char* no : {"", "12a", "12.wav", "x", "1,5"})
        EXPECT_FALSE(IsNumeric(no)) << no;
}

TEST(Numeric, RoundingGoesToEvenAndTruncTowardsZero) {
    const std::pair<double, long long> rounds[] = {{0.5, 0},   {1.5, 2}, {2.5, 2}, {3.5, 4},
                                                   {-2.5, -2}, {2.6, 3}, {-0.4, 0}};
    for (auto [v, want] : rounds)
        EXPECT_EQ(RoundHalfEven(v), want) << v;
    EXPECT_EQ(Trunc(2.9), 2);
    EXPECT_EQ(Trunc(-2.9), -2);
}

TEST(Numeric, GeneralNumberFormat) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1, "-1"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {2.5e-300, "2.5E-300"},
        {99999, "99999"},
    };
    for (auto [v, want] : cases)
        EXPECT_EQ(FormatGeneral(v).value_or("?"), want) << v;
    EXPECT_EQ(FormatGeneral(12.3f, 7).value_or("?"), "12.3");
    EXPECT_FALSE(FormatGeneral(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(FormatGeneral(std::numeric_limits<double>::infinity()));
}
