// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/numeric.h"
#include "common/win1252.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// Checks text and number helpers by their results: Windows-1252 conversion, the stored form of cue
// texts, and the testing, rounding and printing of numbers. The cue text cases lean on the
// Windows-1252 conversion, which is what stored bytes are read with unless they open with the mark
// and go on as valid UTF-8. No test shares state with another.
TEST(Win1252, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = fromWin1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC)); // euro sign
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0xE9], QChar(0xE9)); // é
    // Windows-1252 assigns no character to five bytes, such as 0x81, so each of these must still
    // decode to something that encodes back to the same byte.
    EXPECT_EQ(toWin1252(text), all);
    EXPECT_EQ(toWin1252(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
}

// Cue texts: Windows-1252 for what it holds (as the Windows program writes
// it), the marked UTF-8 form for anything else; both read back exactly.
TEST(CueText, WindowsTextStaysWindows1252AndAnyOtherReadsBackExactly) {
    const struct {
        QString text;
        QByteArray stored; // empty: the UTF-8 form
    } cases[] = {
        {"thunder.wav", "thunder.wav"},
        {QString::fromUtf8("Été – 5€.wav"), "\xC9t\xE9 \x96 5\x80.wav"},
        {"why?.wav", "why?.wav"},
        {QString::fromUtf8("Łódź.wav"), {}},
        {QString::fromUtf8("/home/ann/Музыка/трек.wav"), {}},
        {QString::fromUtf8("雨の音.flac"), {}},
        {QString::fromUtf8("🎭 stage/bell.wav"), {}},
        {QString::fromUtf8("ï»¿starts like the mark"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QByteArray stored = encodeCueText(c.text);
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(stored, c.stored);
        } else {
            // The last case would fit Windows-1252, but its bytes would then begin EF BB BF and be
            // read back as the mark.
            EXPECT_EQ(stored, "\xEF\xBB\xBF" + c.text.toUtf8());
        }
        EXPECT_EQ(decodeCueText(stored.constData(), stored.size()), c.text);
    }
    // Windows bytes that only look like the mark, and every 1252 byte, read as before.
    const QByteArray notUtf8("\xEF\xBB\xBF\xE9t\xE9");
    // E9 followed by "t" is not valid UTF-8, so the three leading bytes are kept as text.
    EXPECT_EQ(decodeCueText(notUtf8.constData(), notUtf8.size()), fromWin1252(notUtf8));
    // Fitting cuts whole characters only.
    const QString emoji = QString::fromUtf8("😀😀😀");
    // The mark takes 3 bytes and each emoji 4, so two fill the 11 exactly.
    EXPECT_EQ(cueTextThatFits(emoji, 3 + 8), QString::fromUtf8("😀😀"));
    EXPECT_FALSE(cueTextFits(QString(40, QChar(0x0416)), 80)); // 3 + 80 bytes
    EXPECT_TRUE(cueTextFits(QString(120, 'a'), 120));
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
    // As a double 12.3f is about 12.30000019, so the default 15 digits would show the float's
    // error; 7 digits hide it.
    EXPECT_EQ(FormatGeneral(12.3f, 7).value_or("?"), "12.3");
    EXPECT_FALSE(FormatGeneral(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(FormatGeneral(std::numeric_limits<double>::infinity()));
}
