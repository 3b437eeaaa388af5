// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV and descriptions exports and the imports of the three older
// layouts, through the core.
#include "support/recordbytes.h"
#include "support/testdir.h"
#include "tavrel/tools/cueexport.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/cueimport.h"

#include <gtest/gtest.h>

namespace {

// A cue with every value the table shows set plainly.
CueRecord cue(const QString& description, const QString& file, const QString& type,
              const QString& advance, int speakers, const QString& power) {
    // Fields not set here, such as Level2L, FadeIn, the equaliser values and TriggerKey, keep the
    // defaults of a new record, which the expected lines show as 0 or as an empty column.
    CueRecord r;
    r.Description = description;
    r.File = file;
    r.LevelL = r.LevelR = 100;
    r.Loop = r.AutoPlay = r.Card = r.Action = "0";
    r.Reverb1 = -20;
    r.FadeTime = 10;
    r.CueType = type;
    r.Advance = advance;
    r.Speakers = speakers;
    r.Power = power;
    return r;
}

// Goes through the field table, so a mismatch is reported by field name, and only fields listed in
// that table are compared.
void expectSameFields(const CueRecord& got, const CueRecord& want) {
    for (const CueField& f : cueFields())
        EXPECT_EQ(fieldText(got, f), fieldText(want, f)) << f.name;
}

} // namespace

TEST(CsvExport, EveryTypeAdvanceSpeakerAndPowerActionByteForByte) {
    std::vector<CueRecord> cues;
    CueRecord first = cue(QString::fromUtf8("Café \"Le Mur\""),
                          QString::fromUtf8("sounds\\café.wav"), "0", "0", 0, "1A1");
    // The numbers differ within the record, so two exchanged columns cannot go unnoticed.
    first.LevelL = 90;
    first.LevelR = 80;
    first.Level2L = 70;
    first.Level2R = 60;
    first.FadeIn = 5;
    first.Loop = "1";
    first.Eq1 = 1, first.Eq2 = 2, first.Eq3 = 3, first.Eq4 = 4, first.Eq5 = 5;
    first.Reverb2 = 3;
    first.FadeTime = 15;
    first.AutoPlay = "1";
    first.TriggerKey = 1;
    cues.push_back(first);
    CueRecord second = cue(QString::fromUtf8("Grüße"), "b.mp3", "1", "1", 1, "2B");
    // The sign becomes a column of its own: -20 is written as 20 with "Yes" under A-Fade, while 15
    // above gives "No".
    second.FadeTime = -20;
    // Key 13 prints as "I1" and key 1 as "F1"; 0 leaves the column empty.
    second.TriggerKey = 13;
    second.Card = "1";
    cues.push_back(second);
    // The first digit of Power selects the action and the rest is the name: "1A1" gives "A1
    // On@Strt", "2B" gives "B Off@Strt", "3A1" gives "A1 On@End" and "4C2" gives "C2 Off@End".
    cues.push_back(cue("c", "c.ogg", "2", "2", 2, "3A1"));
    cues.push_back(cue("d", "d.vob", "3", "3", 3, "4C2"));
    cues.push_back(cue("e", "e.mp4;0,100", "4", "4", 0, ""));
    cues.push_back(cue("f", "f.mp4;0,100", "5", "5", 0, ""));
    // A type, advance or speaker value with no text of its own writes neither text nor comma, so
    // this line has 21 fields against the header's 24. The cue before it lacks only the advance.
    cues.push_back(cue("g", "NOTE 60", "6", "7", 4, ""));
    cues.push_back(cue("h\"", "say \"hi\".wav", "0", "0", 0, ""));

    // The export has one byte per character: "é" is E9 alone, where UTF-8 takes two bytes. The
    // literal is split after "\xdf" because the "e" that follows would otherwise be read as
    // another hex digit.
    const QByteArray expected =
        "Cue Name, Cue Sound File, SVR, SVL, EVR, EVL, Cross, Loop, EQ1, EQ2, EQ3, EQ4, EQ5, RB1, "
        "RB2, Fade, A-Fade, Type, Advance, A-Play, Spkrs, F key, Output, Power\r\n"
        "\"Caf\xe9 \"\"Le "
        "Mur\"\"\",\"sounds\\caf\xe9.wav\",90,80,70,60,5,Yes,1,2,3,4,5,-20,3,15,No,"
        "Norm,None,Yes,All,F1,0,A1 On@Strt\r\n"
        "\"Gr\xfc\xdf"
        "e\",\"b.mp3\",100,100,0,0,0,No,0,0,0,0,0,-20,0,20,Yes,Bkgd,End,No,Front,I1,1,"
        "B Off@Strt\r\n"
        "\"c\",\"c.ogg\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Inde,Start,No,Rear,,0,A1 On@End\r\n"
        "\"d\",\"d.vob\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,DVD,Fade,No,Center,,0,C2 "
        "Off@End\r\n"
        "\"e\",\"e.mp4;0,100\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Video,Pause,No,All,,0,\r\n"
        "\"f\",\"f.mp4;0,100\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Load,No,All,,0,\r\n"
        "\"g\",\"NOTE 60\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,No,,0,\r\n"
        "\"h\"\"\",\"say "
        "\"\"hi\"\".wav\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Norm,None,No,All,,0,\r\n";
    EXPECT_EQ(CueExport::csv(cues), expected);
}

// Texts read from a cue file may hold anything: each cue stays one line, and
// every field reads back as one field.
TEST(CsvExport, HostileTextStaysOneLineWithItsFieldsQuoted) {
    // The line is given without its line end; the loop adds that and the header. CR, LF and NUL
    // each become one space, so "two\r\nlines" plus NUL turns into "two  lines ". The NUL is
    // appended as a QChar because it would end a C string literal.
    struct Case {
        const char* name;
        CueRecord record;
        QByteArray line;
    } cases[] = {
        {"line ends and NUL in the texts",
         cue(QString("two\r\nlines") + QChar(0), "a\nb.wav", "0", "0", 0, ""),
         "\"two  lines \",\"a b.wav\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Norm,None,No,All,,0,"},
        {"quote in the file", cue("d", "say \"hi\".wav", "0", "0", 0, ""),
         "\"d\",\"say "
         "\"\"hi\"\".wav\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Norm,None,No,All,,0,"},
        {"comma and quote in card and power", cue("d", "a.wav", "0", "0", 0, "1A,\"B"),
         "\"d\",\"a.wav\",100,100,0,0,0,No,0,0,0,0,0,-20,0,10,No,Norm,None,No,All,,\",\","
         "\"A,\"\"B On@Strt\""},
    };
    // cue() sets Card to "0", so the comma has to be put in afterwards. Card and Power are quoted
    // only when their text needs it, while name and file are quoted in each line.
    cases[2].record.Card = ",";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CueExport::csv({c.record}), CueExport::csvHeader() + "\r\n" + c.line + "\r\n");
    }
    // The descriptions get the same replacement. Of the three spaces before "--", the first was
    // the NUL and two belong to the separator.
    EXPECT_EQ(CueExport::descriptions({cases[0].record}),
              QByteArray("Next Track\r\ntwo  lines   --  a b.wav\r\n"));
}

TEST(DescriptionsExport, NextTrackThenEachCueWithItsFileUnlessItNamesACue) {
    // The second cue's File "1" is a cue number, so its line ends after the description.
    std::vector<CueRecord> cues = {cue(QString::fromUtf8("Ouvertüre"), "a.wav", "0", "0", 0, ""),
                                   cue("Stop it", "1", "0", "0", 0, "")};
    EXPECT_EQ(CueExport::descriptions(cues),
              QByteArray("Next Track\r\nOuvert\xfcre  --  a.wav\r\nStop it\r\n"));
    // The descriptions path adds ".txt" to the whole name, whereas the CSV path replaces a final
    // ".cue" in either case.
    EXPECT_EQ(CueExport::descriptionsPath("/shows/gala.cue"), "/shows/gala.cue.txt");
    // The whole name: "gala.v2" and "gala.final" are two shows.
    EXPECT_EQ(CueExport::csvPath("/shows/gala.v2.cue"), "/shows/gala.v2.csv");
    EXPECT_EQ(CueExport::csvPath("/shows/Act 1.final.CUE"), "/shows/Act 1.final.csv");
}

// Settings, builders and expected values shared by the three layouts. The settings differ from the
// values in the records, so a default used in place of a stored value is seen.
struct Import : ::testing::Test {
    Settings s;
    Import() {
        s.FadeDur = 25;
        s.CueType = 1;
        s.Advance = 2;
        s.Device = 3;
        s.TextColor = 0x112233;
        s.BgndColor = 0x445566;
    }
    // What every conversion sets the same way.
    CueRecord base() const {
        CueRecord r;
        r.Stereo = "1";
        r.XFade = "0";
        r.VideoW = r.VideoH = 100;
        return r;
    }
    // The first 300 bytes as the current layout has them, then the one-character
    // type, advance and auto-play; every other byte 0x55 so that nothing else
    // is read.
    static RecordBytes stageRecord(int size) {
        RecordBytes b(size, 0x55);
        // Each text starts one byte further on than its length would need: 120 characters from 0,
        // the next text from 121.
        b.str(0, 120, "Stage cue").str(121, 120, "sounds\\rain.wav");
        // Writes 10 to 23 at offsets 244 to 296. This must come before the Loop text, which then
        // overwrites offset 264, where i = 5 had put 15.
        for (int i = 0; i < 14; ++i)
            b.i32(244 + 4 * i, 10 + i);
        b.str(264, 3, "1");
        b.str(300, 1, "2").str(302, 1, "3").str(304, 1, "1");
        return b;
    }
    // The numbers follow the record's order, right level before left. 15 is missing because its
    // place holds Loop.
    void expectStageFields(CueRecord& want) const {
        want.Description = "Stage cue";
        want.File = "sounds\\rain.wav";
        want.LevelR = 10, want.LevelL = 11, want.Level2R = 12, want.Level2L = 13, want.FadeIn = 14;
        want.Loop = "1";
        want.FadeTime = 16, want.Eq1 = 17, want.Eq2 = 18, want.Eq3 = 19, want.Eq4 = 20;
        want.Eq5 = 21, want.Reverb1 = 22, want.Reverb2 = 23;
        want.CueType = "2", want.Advance = "3", want.AutoPlay = "1";
    }
};

TEST_F(Import, LayoutAGivesDefaultsForEverythingItLacks) {
    // The filler 0x55 makes a read from a wrong offset give a conspicuous value instead of a zero
    // that might pass for a default.
    RecordBytes b(328, 0x55);
    b.str(0, 100, "Old cue").str(101, 102, "thunder.wav");
    b.i32(204, 11).i32(208, 12).i32(212, 13).i32(216, 14).i32(220, 15).str(224, 1, "1");
    CueRecord want = base();
    want.Description = "Old cue";
    want.File = "thunder.wav";
    want.LevelR = 11, want.LevelL = 12, want.Level2R = 13, want.Level2L = 14, want.FadeIn = 15;
    want.Loop = "1";
    // Fade time, type, advance, colours and card come from the settings, with Device 3 giving card
    // "2". Reverb1, AutoPlay and Action are fixed values.
    want.FadeTime = 25;
    want.Reverb1 = -20;
    want.CueType = "1";
    want.Advance = "2";
    want.AutoPlay = "0";
    want.TextColor = 0x112233, want.BgndColor = 0x445566;
    want.Card = "2";
    want.Action = "0";
    // Two records of 328 bytes and four more: the incomplete rest gives no cue. Comparing the
    // second record also proves the step from one record to the next.
    const auto got = CueImport::convertAll(CueImport::Layout::A, b.bytes() + b.bytes() + "tail", s);
    ASSERT_EQ(got.size(), 2u);
    expectSameFields(got[1], want);
}

TEST_F(Import, LayoutBKeepsItsFirstFieldsAndTakesDefaultColoursAndCard) {
    // The stored fields go in first; only colours, card and action are then left to defaults, as a
    // record of 308 bytes ends before them.
    CueRecord want = base();
    expectStageFields(want);
    want.TextColor = 0x112233, want.BgndColor = 0x445566;
    want.Card = "2";
    want.Action = "0";
    expectSameFields(
        CueImport::convert(CueImport::Layout::B, stageRecord(308).bytes().constData(), s), want);
}

TEST_F(Import, LayoutCKeepsColoursPowerSpeakersKeyCardAndAction) {
    RecordBytes b = stageRecord(352);
    // The second colour has its top byte set, so it must pass through as a full unsigned 32-bit
    // value. Bytes that are not written here keep the filler and must not reach any field.
    b.u32(308, 0x0000FF).u32(312, 0xFF00000F).str(316, 10, "3A1").i32(328, 2).i32(332, 5);
    b.str(340, 1, "1").str(342, 1, "4");
    CueRecord want = base();
    expectStageFields(want);
    want.TextColor = 0x0000FF, want.BgndColor = 0xFF00000F;
    want.Power = "3A1";
    want.Speakers = 2;
    want.TriggerKey = 5;
    want.Card = "1";
    want.Action = "4";
    // convert gets a bare pointer without a length, so the buffer has to hold a whole record of
    // the layout named.
    expectSameFields(CueImport::convert(CueImport::Layout::C, b.bytes().constData(), s), want);
}

TEST_F(Import, TheNewFileIsWrittenWholeAndNeverOverTheOldOne) {
    TestDir dir;
    const QString old = dir.write("old.cue", stageRecord(308).bytes() + stageRecord(308).bytes());
    // "./old.cue" is the same file spelled differently, so a comparison of texts would miss it.
    // The size check after it, 2 × 308 = 616, shows that the old file was not touched.
    EXPECT_TRUE(CueImport::importFile(CueImport::Layout::B, old, dir.path("./old.cue"), s)
                    .contains("cannot be the same"));
    EXPECT_EQ(dir.read("old.cue").size(), 616);
    ASSERT_EQ(CueImport::importFile(CueImport::Layout::B, old, dir.path("new.cue"), s), "");
    QString failure;
    const auto records = CueFileTools::readShow(dir.path("new.cue"), failure);
    ASSERT_TRUE(records) << failure.toStdString();
    EXPECT_EQ(records->size(), 2u);
    // Two records of 416 bytes and nothing else: the new file has no header or trailer.
    EXPECT_EQ(dir.read("new.cue").size(), 2 * 416);
}
