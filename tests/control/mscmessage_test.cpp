// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI Show Control messages read and written apart from any port, and the
// MSC form of a MIDI cue's command text.
#include "tavrel/control/midicommand.h"
#include "tavrel/control/mscmessage.h"

#include <gtest/gtest.h>

namespace {

// Each int is cut to its low eight bits, so a table entry above 255 would wrap without any
// complaint. Character literals and hex bytes can stand side by side in one list.
std::vector<std::uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<std::uint8_t> v;
    for (const int x : b)
        v.push_back(std::uint8_t(x));
    return v;
}

} // namespace

// The accepted rows share one frame: F0 7F, the device, 02, the format, the command, the data and
// F7. Cue, list and path follow one another in the data with a zero byte between them, so '5' 0
// gives cue "5" and an empty list, while two zeros in a row or a fourth part are refused.
TEST(MscMessage, ReadsCueListAndPathAndRefusesBadFraming) {
    const struct {
        std::vector<std::uint8_t> in;
        bool ok;
        // These are compared in accepted rows only; a refused row leaves them empty as filler.
        const char *cue, *list, *path;
    } cases[] = {
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5', 0xF7}), true, "5", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '1', '2', '.', '5', 0, '3', 0, '1', 0xF7}),
         true, "12.5", "3", "1"},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5', 0, 0xF7}), true, "5", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, 0xF7}), true, "", "", ""},
        // A command without cue data keeps its data unread.
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x06, 0x01, 0x02, 0x03, 0xF7}), true, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5', '.', '.', '1', 0xF7}), false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '.', '5', 0xF7}), false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5', 0, 0, '1', 0xF7}), false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '1', 0, '2', 0, '3', 0, '4', 0xF7}), false, "",
         "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '2', '.', '6', '.', '5', 0xF7}), true, "2.6.5",
         "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '1', '2', '3', '4', '5', '6',
                '7',  '8',  '9',  '0',  '1',  '2',  '3', '4', '5', '6', '7', 0xF7}),
         false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5'}), false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x00, 0x01, 0xF7}), false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x02, 0x10, 0xF7}), false, "", "", ""},
        {bytes({0xF0, 0x7E, 0x01, 0x02, 0x10, 0x01, 0xF7}), false, "", "", ""},
        {bytes({0xF0, 0x7F, 0x01, 0x01, 0x10, 0x01, 0xF7}), false, "", "", ""},
    };
    for (const auto& c : cases) {
        QString why;
        const auto m = msc::parse(c.in, &why);
        // The bytes are spelled out in hex so that a failing row can be told from the others in
        // the test output.
        QString hex;
        for (const std::uint8_t b : c.in)
            hex += QString::asprintf("%02X ", b);
        // This has to be an ASSERT: the lines below look into m, which holds nothing if an
        // accepted row was refused.
        ASSERT_EQ(m.has_value(), c.ok) << hex.toStdString() << why.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty()) << hex.toStdString();
            continue;
        }
        EXPECT_EQ(m->cue, c.cue) << hex.toStdString();
        EXPECT_EQ(m->list, c.list) << hex.toStdString();
        EXPECT_EQ(m->path, c.path) << hex.toStdString();
        // Each accepted row above carries device 01 and format 10. A new accepted row with other
        // values needs its own expected fields here.
        EXPECT_EQ(m->device, 0x01);
        EXPECT_EQ(m->format, 0x10);
    }
}

// The row is the cue number less one, so "5" is row 4. Leading zeros and further parts made of
// zeros change nothing ("005.000" and "5.0.0" are row 4 too), but a part with another value, as in
// "5.5" or "5.0.1", names no row.
TEST(MscMessage, CueNumbersNameRowsOnlyWhenWhole) {
    const struct {
        const char* cue;
        int row; // -1: none
    } cases[] = {{"1", 0},     {"5", 4},      {"5.0", 4},   {"005.000", 4},  {"5.5", -1},
                 {"5.0.0", 4}, {"5.0.1", -1}, {"5.0.0", 4}, {"5.0.1", -1},   {"0", -1},
                 {"0.0", -1},  {"", -1},      {"5.", -1},   {"99999", 99998}};
    for (const auto& c : cases)
        EXPECT_EQ(msc::cueRow(c.cue).value_or(-1), c.row) << c.cue;
}

// The MSC form of a MIDI cue's text: the exact bytes it sends, and the texts
// refused with the reason. The dotted form is untouched by it.
TEST(ParseMidi, MscCommandsGiveTheirExactBytes) {
    // Where the text names no device or format, 7F stands in both places. The format is read as
    // hex: "format 10" becomes the byte 0x10. Keywords may be in either case, and the words after
    // the cue number become list and path with zero bytes between them.
    const struct {
        const char* text;
        std::vector<std::uint8_t> sysex;
    } cases[] = {
        {"MSC GO 5", bytes({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x01, '5', 0xF7})},
        {"msc go 12.5 3 1 device 4 format 10",
         bytes({0xF0, 0x7F, 0x04, 0x02, 0x10, 0x01, '1', '2', '.', '5', 0, '3', 0, '1', 0xF7})},
        {"  msc   stop  ", bytes({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x02, 0xF7})},
        {"MSC RESUME 2 FORMAT ALL", bytes({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x03, '2', 0xF7})},
        {"msc load 7 device 0", bytes({0xF0, 0x7F, 0x00, 0x02, 0x7F, 0x05, '7', 0xF7})},
        {"msc all_off format 01", bytes({0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x08, 0xF7})},
        {"msc go_off 3", bytes({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x0B, '3', 0xF7})},
        {"msc reset", bytes({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x0A, 0xF7})},
    };
    for (const auto& c : cases) {
        const MidiParseResult r = ParseMidi(c.text, 1);
        ASSERT_TRUE(r.message) << c.text << ": " << r.error.toStdString();
        EXPECT_EQ(r.message->sysex, c.sysex) << c.text;
        // The bytes must also be readable by msc::parse, so that the writing and the reading side
        // cannot drift apart.
        const auto back = msc::parse(r.message->sysex);
        EXPECT_TRUE(back) << c.text;
    }
    // The limits differ between the two options: device 0 is accepted above but format 0 is
    // refused here, and "format 80" fails because hex 80 no longer fits in seven bits. The last
    // text has a cue of 17 characters, the same length that msc::parse refuses.
    const char* refused[] = {
        "msc",
        "msc jump 5",
        "msc timed_go 5",
        "msc go 5a",
        "msc go 5..1",
        "msc go 1 2 3 4",
        "msc go 5 device",
        "msc go 5 device 128",
        "msc go 5 device -1",
        "msc go format 0",
        "msc go format 80",
        "msc go format zz",
        "msc all_off 5",
        "msc go 5 volume 3",
        "msc go 12345678901234567",
    };
    for (const char* text : refused) {
        const MidiParseResult r = ParseMidi(text, 1);
        EXPECT_FALSE(r.message) << text;
        // Only the start of the error is held fast, with the command repeated as typed. The
        // wording of the reason after it may change without breaking this test.
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("The command ") + text))
            << text << ": " << r.error.toStdString();
    }
    // A dotted command is read as it always was, its short message and no bytes.
    const MidiParseResult dotted = ParseMidi("91.3c.7f", 2);
    ASSERT_TRUE(dotted.message);
    EXPECT_TRUE(dotted.message->sysex.empty());
    // The first byte typed is 91 but the status is 90, so the low digit of that byte is not kept
    // in the status field.
    EXPECT_EQ(dotted.message->status, 0x90);
}
