// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/inifile.h"
#include "support/testdir.h"

#include <gtest/gtest.h>

// Checks reading and writing of settings files through IniFile, each test on a small file in a
// folder of its own. Reads are given defaults that differ from the stored value where the two
// could be confused, so a fallback can't pass for a real read. The write tests look both through
// the object and at the bytes on disk, since lines the program doesn't know must survive too.
TEST(IniFile, MissingFileAndKeysGiveDefaults) {
    TestDir dir;
    const IniFile ini(dir.path("none.ini"));
    EXPECT_EQ(ini.readString("Settings", "Clock", "HH:mm"), "HH:mm");
    EXPECT_EQ(ini.readInteger("Settings", "NetPort", 5065), 5065);
    EXPECT_TRUE(ini.readBool("Settings", "Linked", true));
    EXPECT_FALSE(ini.sectionExists("Settings"));
}

TEST(IniFile, SectionsAndKeysMatchWithoutCase) {
    TestDir dir;
    // The comment before the first section, the blanks around the key and value and the CRLF ends
    // must all drop out. RunMode stands in both sections with different values, so a lookup that
    // ignored the section would show.
    const IniFile ini(dir.write("t.ini",
                                "; comment\r\n[settings]\r\n  ClkColor = 255 \r\nRunmode=3\r\n"
                                "[Other]\r\nRunMode=9\r\n"));
    EXPECT_EQ(ini.readInteger("Settings", "clkcolor", 0), 255);
    EXPECT_EQ(ini.readInteger("SETTINGS", "RunMode", 0), 3);
    EXPECT_EQ(ini.readInteger("other", "runmode", 0), 9);
    // Lookups ignore case, but the list gives the keys as the file spells them, in file order.
    EXPECT_EQ(ini.readSection("Settings"), QStringList({"ClkColor", "Runmode"}));
}

TEST(IniFile, NumbersAndBooleans) {
    TestDir dir;
    const IniFile ini(dir.write("t.ini", "[S]\nHex=$FF00000F\nOx=0x10\nNeg=-12\nText=abc\n"
                                         "Two=2\nZero=0\nEmpty=\nBig=99999999999\n"));
    // Hex values may use all 32 bits, so $FF00000F comes back as the negative int with the same
    // bits, -16777201. A decimal too big for an int gives the default, as text and an empty value
    // do.
    struct Case {
        const char* key;
        int def;
        int want;
    } cases[] = {
        {"Hex", 0, int(0xFF00000F)},
        {"Ox", 0, 16},
        {"Neg", 0, -12},
        {"Text", 7, 7},
        {"Empty", 7, 7},
        {"Big", 7, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.readInteger("S", c.key, c.def), c.want) << c.key;
    EXPECT_TRUE(ini.readBool("S", "Two", false)); // anything but 0 is true
    EXPECT_FALSE(ini.readBool("S", "Zero", true));
    EXPECT_TRUE(ini.readBool("S", "Text", true)); // not a number: the default
    EXPECT_FALSE(ini.readBool("S", "Text", false));
}

TEST(IniFile, WritesKeepOtherLinesAndTheKeysSpelling) {
    TestDir dir;
    IniFile ini(dir.write("t.ini",
                          "[Settings]\nClkColor=1\n; keep me\nFont=Arial\n\n[RecentFiles]\n"
                          "Count=0\n"));
    // Spelled unlike the file's ClkColor on purpose: the write must change that line and leave its
    // spelling alone.
    ASSERT_TRUE(ini.writeInteger("Settings", "Clkcolor", 42));
    ASSERT_TRUE(ini.writeBool("Settings", "Linked", false));
    // The file has no [CueFile] section, so the write has to make one.
    ASSERT_TRUE(ini.writeString("CueFile", "Last", "/shows/gala.cue"));
    EXPECT_EQ(ini.readInteger("Settings", "ClkColor", 0), 42);
    EXPECT_EQ(ini.readString("Settings", "Linked", "x"), "0");
    EXPECT_EQ(ini.readString("cuefile", "last", ""), "/shows/gala.cue");
    const QString text = QString::fromUtf8(dir.read("t.ini"));
    EXPECT_TRUE(text.contains("ClkColor=42")) << qPrintable(text);
    EXPECT_TRUE(text.contains("; keep me"));
    // The default is 5, so 0 proves that the section after the changed one kept its key.
    EXPECT_EQ(ini.readInteger("RecentFiles", "Count", 5), 0);

    ASSERT_TRUE(ini.eraseSection("recentfiles"));
    EXPECT_FALSE(ini.sectionExists("RecentFiles"));
    EXPECT_EQ(ini.readString("Settings", "Font", ""), "Arial");
}

TEST(IniFile, QuotedValuesLoseOnePairOfQuotes) {
    TestDir dir;
    // Only a matching pair is taken off; the value of C has no closing quote, so its opening one
    // stays as part of the text.
    const IniFile ini(dir.write("t.ini", "[S]\nA=\"x y\"\nB='z'\nC=\"half\n"));
    EXPECT_EQ(ini.readString("S", "A", ""), "x y");
    EXPECT_EQ(ini.readString("S", "B", ""), "z");
    EXPECT_EQ(ini.readString("S", "C", ""), "\"half");
}

TEST(IniFile, WindowsTextSurvivesAWriteAndDuplicateSectionsAreErasedWhole) {
    TestDir dir;
    // The byte E8 is è in the Windows Western code page but is not valid UTF-8 here. Writing an
    // unrelated key must not damage it, so the path is read back after that write.
    IniFile ini(dir.write("t.ini",
                          "[CueFile]\nLast=C:\\Sc\xE8nes\\gala.cue\n[RecentFiles]\nCount=1\n"
                          "[RecentFiles]\nItem0=old\n"));
    ASSERT_TRUE(ini.writeInteger("Settings", "NetPort", 5070));
    EXPECT_EQ(ini.readString("CueFile", "Last", ""), QString::fromUtf8("C:\\Scènes\\gala.cue"));
    // Both sections of this name must go; had only the first been erased, the check below would
    // still find the second.
    ASSERT_TRUE(ini.eraseSection("RecentFiles"));
    EXPECT_FALSE(ini.sectionExists("RecentFiles"));
}
