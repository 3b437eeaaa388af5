// SPDX-License-Identifier: GPL-3.0-or-later
// The byte framers and the strict number conversion.
#include "common/framing.h"
#include "velmora/core/strictnumber.h"

#include <gtest/gtest.h>

TEST(LineSplitter, CrLfLinesAcrossReads) {
    LineSplitter s;
    EXPECT_TRUE(s.feed("which").isEmpty());
    // A CR at the end of a read is held back, because its LF may come with the next one.
    EXPECT_EQ(s.feed("\r"), QList<QByteArray>());
    // The leading LF completes "which". An empty line is returned as an empty entry, and a bare LF
    // stays part of the line.
    EXPECT_EQ(s.feed("\nplay\r\n\r\nstop\n\r\n"),
              QList<QByteArray>({"which", "play", "", "stop\n"}));
}

TEST(LineSplitter, AnOverlongLineIsDroppedWhole) {
    LineSplitter s;
    // One chunk fits within MaxLine, but two together exceed it.
    const QByteArray chunk(LineSplitter::MaxLine / 2 + 1, 'a');
    s.feed(chunk);
    s.feed(chunk);
    s.feed(chunk);
    // "tail" still belongs to the overlong line and goes with it; the CR LF after it ends the
    // dropping. The count is of lines, not reads.
    EXPECT_EQ(s.feed("tail\r\nwhich\r\n"), QList<QByteArray>({"which"}));
    EXPECT_EQ(s.dropped(), 1);
}

TEST(PacketSplitter, StxEtxPacketsWithNulAndNoise) {
    PacketSplitter s;
    // The length is given because the text holds a NUL, which is left out of the packet returned
    // below.
    EXPECT_EQ(s.feed(QByteArray("junk\x02op\0en", 10)), QList<QByteArray>());
    // Bytes between packets are ignored, and a second STX starts the packet afresh, so "x" is
    // lost.
    EXPECT_EQ(s.feed("/a\x03more\x02\x03\x02x\x02ping\x03"),
              QList<QByteArray>({"open/a", "", "ping"}));
    // The literal is split because "d" is a hex digit and would be read as part of the \x02
    // escape.
    EXPECT_EQ(packetFrame("done"), QByteArray("\x02"
                                              "done\x03"));
    EXPECT_EQ(lineFrame("done"), QByteArray("done\r\n"));
}

TEST(StrictNumber, Integers) {
    const struct {
        const char* text;
        long long value;
        bool ok;
    } cases[] = {
        {"0", 0, true},           {"  42", 42, true},
        {"+7", 7, true},          {"-2147483648", -2147483648LL, true},
        {"2147483648", 0, false}, {"42 ", 0, false},
        {"", 0, false},           {"-", 0, false},
        {"1.5", 0, false},        {"0x10", 0, false},
        {"$10", 0, false},        {"١٢", 0, false},
        {"12a", 0, false},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_EQ(StrToInt(QString::fromUtf8(c.text)), c.value) << c.text;
        else
            EXPECT_THROW(StrToInt(QString::fromUtf8(c.text)), ConversionError) << c.text;
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), 9223372036854775807LL);
    // Written as a subtraction because 9223372036854775808 doesn't fit a long long literal.
    EXPECT_EQ(StrToInt64("-9223372036854775808"), (-9223372036854775807LL - 1));
    EXPECT_THROW(StrToInt64("9223372036854775808"), ConversionError);
    EXPECT_THROW(StrToInt64("99999999999999999999999"), ConversionError);
}

TEST(StrictNumber, FloatsAndTrim) {
    EXPECT_DOUBLE_EQ(StrToFloat("0.3"), 0.3);
    // Blanks are accepted on both sides here, while StrToInt refuses "42 ".
    EXPECT_DOUBLE_EQ(StrToFloat(" -1.5 "), -1.5);
    EXPECT_THROW(StrToFloat("0,3"), ConversionError);
    EXPECT_THROW(StrToFloat("1e3"), ConversionError);
    EXPECT_THROW(StrToFloat("."), ConversionError);
    EXPECT_EQ(TrimBlanks("\t open x \r\n"), "open x");
}
