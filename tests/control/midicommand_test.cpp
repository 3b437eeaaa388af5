// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testdir.h"
#include "tavrel/control/midicommand.h"

#include <gtest/gtest.h>

// Feeds command texts to the parser and checks that it returns either a message or an error text.
// The first field is hex, a status digit and a channel counted from 1, so "91" becomes status
// 0x90. The number of fields sets the base of the rest: "C1.10" has two and means decimal 10,
// while "C1.0A.00" has three and reads 0A as hex, also 10.
TEST(ParseMidi, ValidCommands) {
    const struct {
        const char* text;
        int status, data1, data2; // data2 -1: left as it was
    } cases[] = {
        {"C1.5", 0xC0, 5, -1},       {"c1.10", 0xC0, 10, -1}, {"C1.0A.00", 0xC0, 10, 0},
        {"91.3C.7F", 0x90, 60, 127}, {"B3.7.0", 0xB2, 7, 0},  {"E9.127", 0xE8, 127, -1},
    };
    for (const auto& c : cases) {
        const MidiParseResult r = ParseMidi(c.text, 16);
        // Stops the test here on a refusal, as the lines below dereference the message.
        ASSERT_TRUE(r.message) << c.text << ": " << r.error.toStdString();
        EXPECT_EQ(r.message->status, c.status) << c.text;
        EXPECT_EQ(r.message->data1, c.data1) << c.text;
        EXPECT_EQ(r.message->data2.has_value(), c.data2 >= 0) << c.text;
        // A missing second byte is kept apart from a zero one: "C1.5" has none, "C1.0A.00" has 0.
        if (c.data2 >= 0) {
            EXPECT_EQ(*r.message->data2, c.data2) << c.text;
        }
    }
}

TEST(ParseMidi, RefusedCommands) {
    const struct {
        const char* text;
        int channel;
        const char* error; // the start of the message
    } cases[] = {
        {"C15", 1, "Midi commands must have at least one \".\"."},
        {"90.3C.7F", 1, "Device number cannot be 0."},
        {"92.3C.7F", 2,
         "Device number cannot be the same as MidiChannel\r(defined in the .ini file)"},
        {"91.3C", 16, "The command 91.3C"}, // two fields: decimal, and 3C is no decimal number
        {"91.200", 16, "The command"},      // no data byte above 127
        {"11.5", 16, "The command"},        // 10 hex is no channel message
        {"9.5", 16, "The command"},
        {"9A.5", 16, "The command"},
        {"91.1.2.3", 16, "The command"},
        {"91..", 16, "The command"},
    };
    for (const auto& c : cases) {
        const MidiParseResult r = ParseMidi(c.text, c.channel);
        EXPECT_FALSE(r.message) << c.text;
        EXPECT_TRUE(r.error.startsWith(c.error)) << c.text << ": " << r.error.toStdString();
    }
}
