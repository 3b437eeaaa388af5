// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/recordbytes.h"
#include "tavrel/show/cuerecord.h"

#include <gtest/gtest.h>

namespace {

// A record with a value in every field and non-zero bytes in the pads, the
// reserved area and the slack after the short strings.
QByteArray fullRecord() {
    // The fill byte is non-zero, so a byte that toBytes clears or forgets shows up as a
    // difference.
    RecordBytes r(416, '\x5A');
    // A string slot is one length byte followed by its capacity: 120 characters at offset 0 fill
    // bytes 0 to 120, so the next slot starts at 121.
    r.str(0, 120, "Q10-Thunder \xE9t\xE9 \x80").str(121, 120, "sounds\\thunder.wav");
    // File ends at byte 241; bytes 242 and 243 are padding that brings the integers to a multiple
    // of four.
    r.i32(244, 81).i32(248, 82).i32(252, 83).i32(256, 84).i32(260, 25).str(264, 3, "1");
    r.i32(268, -30).i32(272, -15).i32(276, -3).i32(280, 0).i32(284, 3).i32(288, 15);
    r.i32(292, -8).i32(296, 1200).str(300, 2, "0").str(303, 2, "1").str(306, 1, "1");
    r.u32(308, 0x000000FF).u32(312, 0xFF00000F).str(316, 10, "3A1").i32(328, 16 | 32);
    r.i32(332, 13).i32(336, 65).str(340, 1, "2").str(342, 1, "3").str(344, 1, "0");
    r.str(346, 1, "1").i32(348, 5).i32(352, 40).i16(356, 10).i16(358, 20).i16(360, 50);
    // The last double ends at byte 391. Bytes 392 to 415 belong to no field and keep the fill.
    r.i16(362, 60).u8(364, 1).i32(368, 7).f32(372, 12.5f).f64(376, 1.25).f64(384, 61.5);
    return r;
}

} // namespace

TEST(CueRecord, ReadsEveryFieldAtItsOffset) {
    const QByteArray bytes = fullRecord();
    // The span has a fixed extent, so the data must be exactly 416 bytes long. The cast makes no
    // copy.
    const CueRecord r = CueRecord::fromBytes(std::span<const std::uint8_t, 416>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), 416));
    // The stored bytes are Windows-1252, where E9 is é and 80 is the euro sign.
    EXPECT_EQ(r.Description, QString::fromUtf8("Q10-Thunder été €"));
    EXPECT_EQ(r.File, "sounds\\thunder.wav");
    // The right channel is stored before the left, in both pairs of levels.
    EXPECT_EQ(r.LevelR, 81);
    EXPECT_EQ(r.LevelL, 82);
    EXPECT_EQ(r.Level2R, 83);
    EXPECT_EQ(r.Level2L, 84);
    EXPECT_EQ(r.FadeIn, 25);
    EXPECT_EQ(r.Loop, "1");
    EXPECT_EQ(r.FadeTime, -30);
    EXPECT_EQ(r.Eq1, -15);
    EXPECT_EQ(r.Eq2, -3);
    EXPECT_EQ(r.Eq4, 3);
    EXPECT_EQ(r.Eq5, 15);
    EXPECT_EQ(r.Reverb1, -8);
    EXPECT_EQ(r.Reverb2, 1200);
    EXPECT_EQ(r.CueType, "0");
    EXPECT_EQ(r.Advance, "1");
    EXPECT_EQ(r.AutoPlay, "1");
    EXPECT_EQ(r.TextColor, 0xFFu);
    EXPECT_EQ(r.BgndColor, 0xFF00000Fu);
    EXPECT_EQ(r.Power, "3A1");
    // The bits 16 and 32 come back together as 48.
    EXPECT_EQ(r.Speakers, 48);
    EXPECT_EQ(r.TriggerKey, 13);
    EXPECT_EQ(r.MasterVolume, 65);
    EXPECT_EQ(r.Card, "2");
    EXPECT_EQ(r.Action, "3");
    EXPECT_EQ(r.Stereo, "0");
    EXPECT_EQ(r.XFade, "1");
    EXPECT_EQ(r.NetPorts, 5);
    EXPECT_EQ(r.FadeOut, 40);
    EXPECT_EQ(r.VideoX, 10);
    EXPECT_EQ(r.VideoY, 20);
    EXPECT_EQ(r.VideoW, 50);
    EXPECT_EQ(r.VideoH, 60);
    EXPECT_TRUE(r.TimeTrigger);
    EXPECT_EQ(r.TimeRefCue, 7);
    // 12.5, 1.25 and 61.5 are exact in binary, so plain equality works here.
    EXPECT_EQ(r.TimeOffset, 12.5f);
    EXPECT_EQ(r.StartTime, 1.25);
    EXPECT_EQ(r.StopTime, 61.5);

    // Written back unchanged, not one byte differs: pads, reserved bytes and
    // string slack included.
    const CueRecord::Bytes out = r.toBytes();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 416), bytes);
}

TEST(CueRecord, ChangedFieldsAreWrittenAndOthersKept) {
    const QByteArray bytes = fullRecord();
    CueRecord r = CueRecord::fromBytes(std::span<const std::uint8_t, 416>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), 416));
    r.LevelL = 50;
    r.File = "7";
    const CueRecord::Bytes out = r.toBytes();
    // Starts from the old bytes and patches only what may differ. The new name takes two bytes,
    // length 1 and '7'; the rest of the slot must still hold the tail of the old, longer name.
    QByteArray want = bytes;
    want[121] = 1;
    want[122] = '7';
    std::int32_t fifty = 50;
    std::memcpy(want.data() + 248, &fifty, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 416), want);
}

TEST(CueRecord, NewRecordsCarryZerosAndStringsAreCut) {
    CueRecord r;
    // 130 characters for a slot of 120: the length byte says 120 and the last stored character
    // sits at byte 120. Byte 121 is already the length of the empty File.
    r.Description = QString(130, 'd');
    r.Power = "1A2";
    const CueRecord::Bytes out = r.toBytes();
    EXPECT_EQ(out[0], 120);
    EXPECT_EQ(out[120], 'd');
    EXPECT_EQ(out[121], 0); // the 121st character is never stored
    EXPECT_EQ(out[316], 3);
    // The reserved area at the end of a record that was never read from a file is zero.
    for (int i = 392; i < 416; ++i)
        EXPECT_EQ(out[size_t(i)], 0) << i;
    // Bytes 242 and 327 are the padding after File and Power.
    EXPECT_EQ(out[242], 0);
    EXPECT_EQ(out[327], 0);
}

TEST(CueRecord, CorruptLengthBytesReadNoFurtherThanTheSlot) {
    RecordBytes b;
    // The length claims 200 characters where two fit. Reading stops at the slot's end and gives
    // "12"; following the length would run into Advance, whose own length byte is at 303.
    b.u8(300, 200); // CueType slot holds two characters
    b.u8(301, '1').u8(302, '2').u8(303, 1).u8(304, '9');
    const QByteArray bytes = b;
    const CueRecord r = CueRecord::fromBytes(std::span<const std::uint8_t, 416>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), 416));
    EXPECT_EQ(r.CueType, "12");
    EXPECT_EQ(r.Advance, "9");
    // The odd length byte is written back as it was, because the field itself did not change.
    const CueRecord::Bytes out = r.toBytes();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 416), bytes);
}

TEST(CueRecord, FieldTextAndBack) {
    CueRecord r;
    // 12.3 has no exact float value. The text must be the short form a user typed, not the digits
    // that appear when the float is widened to a double.
    r.TimeOffset = 12.3f;
    r.StopTime = 1e20;
    // Colors are written as signed 32-bit numbers: 0xFF00000F is 4278190095, and less 4294967296
    // that is -16777201.
    r.BgndColor = 0xFF00000F;
    r.TimeTrigger = true;
    const struct {
        const char* field;
        const char* text;
    } cases[] = {{"TimeOffset", "12.3"},
                 {"StopTime", "1E20"},
                 {"BgndColor", "-16777201"},
                 {"TimeTrigger", "1"},
                 {"StartTime", "0"}};
    for (const auto& c : cases) {
        const CueField* f = findCueField(c.field);
        // Stops here for an unknown field name, since the pointer is dereferenced next.
        ASSERT_TRUE(f) << c.field;
        EXPECT_EQ(fieldText(r, *f), c.text) << c.field;
        // The text goes into an empty record and out again, so parsing and formatting must agree
        // with each other.
        CueRecord back;
        ASSERT_TRUE(setFieldText(back, *f, c.text)) << c.field;
        EXPECT_EQ(fieldText(back, *f), c.text) << c.field;
    }
    CueRecord bad;
    // Text that is too long is refused here, whereas a string assigned directly to a field is cut
    // when the record is written.
    EXPECT_FALSE(setFieldText(bad, *findCueField("CueType"), "123")); // slot holds two
    EXPECT_FALSE(setFieldText(bad, *findCueField("LevelL"), "loud"));
    EXPECT_FALSE(setFieldText(bad, *findCueField("TimeTrigger"), "yes"));
}

// A show written by the Windows program: 1252 names (accents, the euro sign,
// the bytes 1252 leaves unassigned, upper and lower case, backslashes) read
// and written back byte for byte, also after another field changed.
TEST(CueRecord, AWindowsShowRoundTripsByteForByte) {
    const QByteArray names[] = {"C:\\Shows\\Caf\xE9 Ol\xE9\\Ouverture \x80.WAV",
                                "sons\\\x81\x8D\x8F\x90\x9D.mp3", "d:\\M\xFCsik\\Fin\xAE.ogg"};
    for (const QByteArray& name : names) {
        RecordBytes raw = RecordBytes::cue("0", name, "Ac\xE7\xE3o \x93quoted\x94");
        const QByteArray bytes = raw.bytes();
        CueRecord r = CueRecord::fromBytes(std::span<const std::uint8_t, 416>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), 416));
        CueRecord::Bytes out = r.toBytes();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 416), bytes);
        r.LevelL = 42;
        // Assigning equal text must give the old bytes again, including those 1252 leaves
        // unassigned, so the decoded text has to keep them apart.
        r.File = QString(r.File); // the same text, assigned again
        out = r.toBytes();
        // Only the File slot is compared, one length byte and 120 characters, because LevelL did
        // change.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()) + 121, 121),
                  bytes.mid(121, 121));
    }
}

// Names Windows-1252 cannot hold are stored so that they read back exactly.
TEST(CueRecord, LinuxNamesReadBackExactly) {
    // Cyrillic, Polish and Chinese letters, and an emoji that takes two UTF-16 units in a QString.
    const QString names[] = {QString::fromUtf8("/home/Ann/Музыка/Łódź – 雨.wav"),
                             QString::fromUtf8("/media/🎭 Stage/\"quote\" 'x'.flac")};
    for (const QString& name : names) {
        CueRecord r;
        r.File = name;
        r.Description = name.section('/', -1);
        const CueRecord::Bytes out = r.toBytes();
        // Decodes from the bytes alone; r still holds the original text and would prove nothing.
        const CueRecord back = CueRecord::fromBytes(out);
        EXPECT_EQ(back.File, name);
        EXPECT_EQ(back.Description, r.Description);
    }
}
