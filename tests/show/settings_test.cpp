// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/inifile.h"
#include "support/recordbytes.h"
#include "support/testdir.h"
#include "tavrel/show/backup.h"
#include "tavrel/show/recentfiles.h"
#include "tavrel/show/settings.h"
#include "tavrel/show/show.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Checks how settings are read from an ini file and written back, how the recent-files list is
// kept, and how dated show copies are made and pruned. The settings tests share one path: text
// goes into a temporary folder, an IniFile wraps it, read() fills a Settings, and the test looks
// at both the fields and the refused list. A refused value must leave the default in its field and
// add a line to refused, so the two are checked together. The list and backup tests drive
// RecentFiles, Show and CueBackup directly, then compare names and contents on disk.
TEST(Settings, DefaultsWithNoFile) {
    TestDir dir;
    Settings s;
    s.Top = -1;
    s.read(IniFile(dir.path("none.ini")));
    const Settings d;
    EXPECT_EQ(s.Top, -1); // a missing key keeps what was there
    EXPECT_EQ(s.ClkColor, 0x00FFFFu);
    EXPECT_EQ(s.Clock, "HH:mm:ss ampm");
    EXPECT_TRUE(s.Linked);
    EXPECT_EQ(s.BgndColor, 0xFF00000Fu);
    EXPECT_EQ(s.NetPort, 5065);
    EXPECT_EQ(s.NetVideo, 5900);
    EXPECT_EQ(s.ComPort, "NONE");
    EXPECT_EQ(s.VideoPort, "WINDOWS"); // the link velmora's own defaults use
    EXPECT_EQ(s.MRUMax, 8);
    EXPECT_EQ(s.OSCAddress, "/tavrel");
    EXPECT_EQ(s.OSCHost, "127.0.0.1");
    EXPECT_EQ(s.FadeDur, 10);
    EXPECT_EQ(s.CueVolume, 80);
    EXPECT_EQ(s.BumpWait, 16);
    EXPECT_EQ(s.PlayKey, 13);
    EXPECT_EQ(s.Font, ",,,,");
    EXPECT_EQ(s.AudioOutput, "auto");
    EXPECT_EQ(s.GoGuardMs, 0); // GO protection off
    EXPECT_TRUE(s.PlayingPanel);
    EXPECT_TRUE(s.LastCueFile.isEmpty());
    EXPECT_EQ(s.WebRemotePort, 0); // the web remote off, with no code built in
    EXPECT_TRUE(s.WebRemoteCode.isEmpty());
    EXPECT_TRUE(s.WebRemoteViewCode.isEmpty());
}

TEST(Settings, AWebRemotePortOutsideTheRangeLeavesTheRemoteOff) {
    TestDir dir;
    for (const char* port : {"-1", "65536", "99999999"}) {
        // A fresh object for each port, because the count of refusals below must belong to this
        // value alone.
        Settings s;
        s.read(IniFile(
            dir.write("t.ini", QString("[Settings]\nWebRemotePort=%1\n").arg(port).toUtf8())));
        // 65536 is one past the highest port number. Since 0 means the remote is off, a bad port
        // can't open it on some fallback port.
        EXPECT_EQ(s.WebRemotePort, 0) << port;
        EXPECT_EQ(s.refused.size(), 1) << port;
    }
}

TEST(Settings, KeysAreReadWithoutCaseAndPortsUpperCased) {
    TestDir dir;
    Settings s;
    // Section and key names are given here in other cases than the program's own. Of the values,
    // the two port names are expected in capitals (Com2 becomes COM2, usb becomes USB), while
    // paths keep their spelling.
    s.read(
        IniFile(dir.write("t.ini", "[SETTINGS]\nrunmode=3\nclkcolor=255\nslaveport=Com2\n"
                                   "comport=usb\naudiooutput=JACK\ngoguardms=500\nplayingpanel=0\n"
                                   "[cuefile]\nLAST=/a.cue\n")));
    EXPECT_EQ(s.Runmode, 3);
    EXPECT_EQ(s.ClkColor, 255u);
    EXPECT_EQ(s.SlavePort, "COM2");
    EXPECT_EQ(s.ComPort, "USB");
    EXPECT_EQ(s.AudioOutput, "JACK"); // the output choice reads it without case
    EXPECT_EQ(s.LastCueFile, "/a.cue");
    EXPECT_EQ(s.GoGuardMs, 500);
    EXPECT_FALSE(s.PlayingPanel);
}

// Hostile or mistyped values: a number past its key's range, a text past its
// length, a bad JACK client name are each refused with a line naming the key,
// and the default is used; values inside the ranges are kept.
TEST(Settings, TheTimecodeInputIsOneOfItsChoices) {
    TestDir dir;
    const struct {
        const char* line;
        const char* expected;
        bool refused;
    } cases[] = {{"TimecodeInput=MTC", "mtc", false},
                 {"TimecodeInput=ltc", "ltc", false},
                 {"TimecodeInput=smpte", "auto", true}};
    for (const auto& c : cases) {
        Settings s;
        s.read(IniFile(dir.write("t.ini", QByteArray("[Settings]\n") + c.line + "\n")));
        // An accepted choice is stored in lower case, so MTC comes back as mtc. A word that is no
        // choice, such as smpte, gives auto and one refusal.
        EXPECT_EQ(s.TimecodeInput, c.expected) << c.line;
        EXPECT_EQ(s.refused.size(), c.refused ? 1 : 0) << c.line;
    }
}

TEST(Settings, ValuesOutsideTheirRangeAreRefusedAndTheDefaultUsed) {
    TestDir dir;
    struct Case {
        const char* line;
        // A pointer to member lets one loop check a different int field in each row: s.*c.field
        // picks the row's field out of the Settings just read.
        int Settings::*field;
        int expected;
        bool refused;
    };
    // Rows sit on or just past a limit where they can, so a range that is off by one fails here.
    // In a refused row the expected number is the key's default; in the others it is the number
    // from the file. A key whose range or default changes needs its rows changed too.
    const Case cases[] = {
        {"NetPort=88616", &Settings::NetPort, 5065, true},
        {"NetPort=-42456", &Settings::NetPort, 5065, true},
        {"NetPort=65535", &Settings::NetPort, 5065, true}, // NetPort + 1 must be a port too
        {"NetPort=65534", &Settings::NetPort, 65534, false},
        {"NetVideo=0", &Settings::NetVideo, 5900, true},
        {"OSCListen=70000", &Settings::OSCListen, 4444, true},
        {"OSCReply=0", &Settings::OSCReply, 0, false},
        {"MidiChannel=17", &Settings::MidiChannel, 1, true},
        {"DarkColor=7", &Settings::DarkColor, 0, true},
        {"MRUMax=2147483647", &Settings::MRUMax, 8, true},
        {"MasterLevel=100", &Settings::MasterLevel, 100, false},
        {"MSCDeviceID=111", &Settings::MSCDeviceID, 111, false},
        {"MSCDeviceID=112", &Settings::MSCDeviceID, 127, true}, // a group, no device's own
        {"MSCDeviceID=128", &Settings::MSCDeviceID, 127, true},
        {"TimecodeTolerance=-1", &Settings::TimecodeTolerance, 10, true},
        {"TimecodeFreewheel=25", &Settings::TimecodeFreewheel, 25, false},
    };
    for (const Case& c : cases) {
        Settings s;
        s.read(IniFile(dir.write("t.ini", QByteArray("[Settings]\n") + c.line + "\n")));
        EXPECT_EQ(s.*c.field, c.expected) << c.line;
        EXPECT_EQ(s.refused.size(), c.refused ? 1 : 0)
            << c.line << ": " << s.refused.join("|").toStdString();
        // The part before the equals sign, for example NetPort from NetPort=88616, which the
        // refusal must name so that the user can find the line to correct.
        const QString key = QString(c.line).section('=', 0, 0);
        if (c.refused) {
            // value(0) gives an empty string when the list is empty, so a missing refusal fails
            // the test instead of indexing past the end.
            EXPECT_TRUE(s.refused.value(0).contains(key)) << s.refused.value(0).toStdString();
        }
    }
    // The value is a hexadecimal number or the word all in either case: 10 is read as 0x10, not
    // ten. 0 and 80 fall outside 1 to 7F, and +1 is refused for its sign although the number
    // itself would fit.
    const struct {
        const char* value;
        int format; // -1: refused, "all" used
    } formats[] = {{"all", 0x7F}, {"ALL", 0x7F}, {"10", 0x10}, {"7f", 0x7F},
                   {"0", -1},     {"80", -1},    {"+1", -1},   {"sound", -1}};
    for (const auto& f : formats) {
        Settings s;
        s.read(IniFile(
            dir.write("t.ini", QByteArray("[Settings]\nMSCCommandFormat=") + f.value + "\n")));
        EXPECT_EQ(s.mscCommandFormat(), f.format < 0 ? 0x7F : f.format) << f.value;
        // A refused value also yields 0x7F, the same as all or 7f, so only this count tells a
        // refusal from an accepted value.
        EXPECT_EQ(s.refused.size(), f.format < 0 ? 1 : 0) << f.value;
    }
    Settings s;
    // About 105,000 bytes in total, well under the limit for a whole file, so it is the checks on
    // the single keys that act. Three bad keys in one file must give three refusals: one bad value
    // doesn't stop the others from being looked at.
    s.read(IniFile(dir.write("t.ini", "[Settings]\nClock=" + QByteArray(100000, 'h') +
                                          "\nJackClientName=a:b\nFont=" + QByteArray(5000, 'x') +
                                          "\n")));
    EXPECT_EQ(s.Clock, "HH:mm:ss ampm");
    EXPECT_EQ(s.JackClientName, "tavrel");
    EXPECT_EQ(s.Font, ",,,,");
    EXPECT_EQ(s.refused.size(), 3) << s.refused.join("\n").toStdString();
}

// A settings file larger than any the program writes is neither read nor
// written: its bytes stay as they are, and the refusal says so.
TEST(Settings, AFileOverOneMegabyteIsNotReadNorWritten) {
    TestDir dir;
    // The filler alone is MaxBytes long, so the file is over the limit whatever that constant is.
    // The valid NetPort comes first, so a reader that took in only the start of the file would
    // show 6000 instead of the default.
    const QByteArray big =
        "[Settings]\nNetPort=6000\n;" + QByteArray(IniFile::MaxBytes, 'x') + "\n";
    const QString path = dir.write("big.ini", big);
    Settings s;
    s.read(IniFile(path));
    EXPECT_EQ(s.NetPort, 5065);
    ASSERT_EQ(s.refused.size(), 1);
    EXPECT_TRUE(s.refused[0].contains("larger than 1 MB")) << s.refused[0].toStdString();
    IniFile ini(path);
    EXPECT_TRUE(ini.tooLarge());
    EXPECT_FALSE(ini.writeString("Settings", "NetPort", "7000"));
    EXPECT_FALSE(ini.eraseSection("RecentFiles"));
    // The exit write goes through the same IniFile and must be held back like the two calls above.
    // The comparison of the bytes at the end covers all three.
    s.writeAtExit(ini, {});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), big);
}

// The JACK output's port count: 0 (one per playback port) or 2..8; anything
// else is refused, said for the log, and the default taken.
TEST(Settings, JackOutputsAndAutoConnection) {
    TestDir dir;
    const struct {
        const char* lines;
        int outputs;
        bool autoConnect;
        bool refused;
    } cases[] = {
        {"", 0, true, false},
        {"JackOutputs=6\nJackAutoConnect=0\n", 6, false, false},
        {"jackoutputs=8\n", 8, true, false},
        {"JackOutputs=1\n", 0, true, true},
        {"JackOutputs=9\n", 0, true, true},
        {"JackOutputs=-2\n", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Settings s;
        s.read(IniFile(dir.write("j.ini", QByteArray("[Settings]\n") + c.lines)));
        EXPECT_EQ(s.JackOutputs, c.outputs);
        EXPECT_EQ(s.JackAutoConnect, c.autoConnect);
        // Looks for the key's name rather than a count, so a wrongly refused JackOutputs shows up
        // in the accepted rows and a missing refusal in the others.
        EXPECT_EQ(s.refused.join(' ').contains("JackOutputs"), c.refused)
            << qPrintable(s.refused.join(' '));
    }
}

TEST(Settings, ExitWritesItsKeysAndRoundTrips) {
    TestDir dir;
    IniFile ini(dir.path("t.ini"));
    Settings s;
    s.Top = 10;
    s.Runmode = 1;
    s.PlayKey = 32;
    s.DarkColor = 2;
    s.LastCueFile = "/shows/gala.cue";
    s.writeAtExit(ini, {true});
    Settings back;
    // Starts from defaults, so the values set in s can reach it only through the ini.
    back.read(ini);
    EXPECT_EQ(back.Top, 10);
    EXPECT_EQ(back.Runmode, 1);
    EXPECT_EQ(back.PlayKey, 32);
    EXPECT_EQ(back.DarkColor, 2);
    EXPECT_EQ(back.LastCueFile, "/shows/gala.cue");
    // The colour was not set above, and the ini began empty: the exit write also stores values
    // that still have their defaults.
    EXPECT_TRUE(ini.keyExists("Settings", "Clkcolor"));

    s.Top = 99; // maximised: bounds stay; Num Pad: the play key stays
    s.Runmode = 2;
    s.PlayKey = 13;
    s.writeAtExit(ini, {false});
    // s now holds 99 and 13, but the ini must still give 10 and 32 from the first write. Runmode
    // does change, which shows that the second write took place.
    back.read(ini);
    EXPECT_EQ(back.Top, 10);
    EXPECT_EQ(back.PlayKey, 32);
    EXPECT_EQ(back.Runmode, 2);
}

TEST(RecentFiles, LimitOrderAndCase) {
    RecentFiles mru;
    for (int i = 0; i < 10; ++i)
        mru.AddToMRU(QString("/s/show%1.cue").arg(i), 8);
    // The newest goes in front and the oldest drops off the end: after show0 to show9 with a limit
    // of 8, nine remain, show9 first and show1 last, and show0 is gone.
    ASSERT_EQ(mru.items().size(), 9); // MRUMax + 1
    EXPECT_EQ(mru.items().first(), "/s/show9.cue");
    EXPECT_EQ(mru.items().last(), "/s/show1.cue");

    // A path that differs only in case counts as the same entry. It moves to the front with its
    // new spelling, and the old one goes, so the size stays at 9.
    mru.AddToMRU("/S/SHOW5.CUE", 8);
    EXPECT_EQ(mru.items().size(), 9);
    EXPECT_EQ(mru.items().first(), "/S/SHOW5.CUE");
    EXPECT_EQ(mru.items().filter("show5", Qt::CaseInsensitive).size(), 1);

    // A limit of 0 means no limit, so all twelve entries stay.
    RecentFiles unlimited;
    for (int i = 0; i < 12; ++i)
        unlimited.AddToMRU(QString::number(i), 0);
    EXPECT_EQ(unlimited.items().size(), 12);
}

TEST(RecentFiles, IniSectionAndCaptions) {
    TestDir dir;
    IniFile ini(dir.write("t.ini", "[RecentFiles]\nCount=4\nItem0=/a.cue\nItem1=\nItem2=/b&c.cue\n"
                                   "Item3=/d.cue\nItem9=/stale.cue\n"));
    RecentFiles mru;
    mru.LoadMRUFromIni(ini, "RecentFiles");
    // Count=4 covers Item0 to Item3. The empty Item1 is skipped, and Item9 lies beyond the count,
    // so three paths remain in file order.
    EXPECT_EQ(mru.items(), QStringList({"/a.cue", "/b&c.cue", "/d.cue"}));
    mru.SaveMRUToIni(ini, "RecentFiles");
    // Saving numbers the entries afresh without gaps and clears what was left over: /d.cue moves
    // from Item3 to Item2, and the old Item3 and Item9 are gone.
    EXPECT_EQ(ini.readSection("RecentFiles"), QStringList({"Count", "Item0", "Item1", "Item2"}));
    // The index counts from 0 but the caption from 1, going on to letters after the digits, so
    // index 10 shows B. The ampersand is doubled because Qt menus take a single one as the mark of
    // a shortcut key.
    EXPECT_EQ(RecentFiles::caption(1, "/b&c.cue"), "2 - /b&&c.cue");
    EXPECT_EQ(RecentFiles::caption(10, "x"), "B - x");

    // A count far past what the file holds reads no more than a list can hold.
    RecentFiles huge;
    huge.LoadMRUFromIni(
        IniFile(dir.write("h.ini", "[RecentFiles]\nCount=2147483647\nItem0=/a.cue\n")),
        "RecentFiles");
    EXPECT_EQ(huge.items(), QStringList({"/a.cue"}));
}

TEST(Backup, EveryFifthCallCopiesAndThreeAreKept) {
    TestDir dir;
    IniFile ini(dir.path("tavrel.ini"));
    ShowHooks hooks;
    Show show(ini, hooks);
    const QString cue = dir.write("gala.cue", RecordBytes::cue("0", "1"));
    // Two neighbours whose names also begin with gala. Neither ends in a twelve-digit stamp, so
    // they must not count as copies or be deleted with them.
    dir.write("gala2.cue", "another show");
    dir.write("gala.notes.cue", "not a copy");
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString saved = QDir::currentPath();
    show.setCueFilePath(cue);
    show.OpenCueFile();

    // Dated copies from earlier days.
    for (const char* stamp : {"250101120000", "250102120000", "250103120000"})
        QFile::copy(cue, dir.path(QString("gala%1.cue").arg(stamp)));
    for (int call = 1; call <= 4; ++call)
        show.dobackup();
    EXPECT_EQ(CueBackup::existingCopies(cue).size(), 3); // not yet
    // The fifth call adds a copy, making four, and the oldest is deleted to get back to three. The
    // dated files were all created moments ago, so only the stamps in their names tell which is
    // oldest: 250101120000.
    show.dobackup();
    const QStringList copies = CueBackup::existingCopies(cue);
    ASSERT_EQ(copies.size(), 3);
    EXPECT_FALSE(copies[0].endsWith("gala250101120000.cue"));
    EXPECT_FALSE(copies[1].endsWith("gala250101120000.cue"));
    EXPECT_TRUE(QFile::exists(dir.path("gala2.cue")));
    EXPECT_TRUE(QFile::exists(dir.path("gala.notes.cue")));
    EXPECT_EQ(show.rowCount(), 1); // reloaded after the copy
    EXPECT_TRUE(show.file().isOpen());

    show.setClosing(true);
    show.forceBackup();
    show.dobackup(); // closing always copies, and does not reopen
    EXPECT_FALSE(show.file().isOpen());
    QDir::setCurrent(saved);
}

// The whole file name without ".cue": shows that share a start keep pools of
// their own, and one show's copies never delete another's.
TEST(Backup, CopiesAreNamedFromTheWholeFileNameAndKeptPerShow) {
    const QDateTime when(QDate(2026, 12, 15), QTime(14, 30, 5));
    // The stamp is year, month, day, hour, minute and second in two digits each, set straight
    // after the name: 15 December 2026, 14:30:05 gives 261215143005. Only the final .cue is taken
    // off, so .v2 stays.
    EXPECT_EQ(CueBackup::copyName("/home/op/.shows/gala.v2.cue", when),
              "/home/op/.shows/gala.v2261215143005.cue");
    // The third argument replaces the show's own folder. The name ends in a digit that runs into
    // the stamp, so the stamp is the last twelve digits, not all the digits at the end.
    EXPECT_EQ(CueBackup::copyName("/shows/Act 1.cue", when, "/state"),
              "/state/Act 1261215143005.cue");
    TestDir dir;
    const QString v2 = dir.write("Act 1.v2.cue", "v2");
    const QString final = dir.write("Act 1.final.cue", "final");
    // Four copies of each show, one more than is kept, made in turn. The seconds differ so that
    // every copy gets a name of its own.
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(CueBackup::makeCopy(v2, when.addSecs(i)).isEmpty());
        ASSERT_FALSE(CueBackup::makeCopy(final, when.addSecs(i)).isEmpty());
    }
    EXPECT_EQ(CueBackup::existingCopies(v2).size(), 3);
    EXPECT_EQ(CueBackup::existingCopies(final).size(), 3);
    // The newest copy must hold its own show's text, which would fail if the two shows' copies
    // were mixed up.
    EXPECT_EQ(dir.read(CueBackup::copyName(final, when.addSecs(3))), "final");
}

// Beside a program in a build folder; under the configuration folder for a
// program in an installed prefix, whose bin/ is the system's even for root.
TEST(Settings, TheFileOfAnInstalledProgramLivesInTheConfigurationFolder) {
    TestDir dir, config;
    // Points the configuration folder at a temporary one, so the result doesn't depend on the
    // account running the test. The variable holds for the whole process and is removed at the
    // end.
    qputenv("XDG_CONFIG_HOME", config.root().toUtf8());
    QDir().mkpath(dir.path("build/bin"));
    EXPECT_EQ(defaultSettingsPath(dir.path("build/bin/tavrel")), dir.path("build/bin/tavrel.ini"));
    QDir().mkpath(dir.path("usr/bin"));
    QDir().mkpath(dir.path("usr/share/doc/tavrel"));
    // The usr tree has the manual under share/doc/tavrel, which the build tree lacks. There is no
    // tavrel.ini beside the program yet, so the path falls in the configuration folder.
    dir.write("usr/share/doc/tavrel/tavrel-manual.html", "<html/>");
    EXPECT_EQ(defaultSettingsPath(dir.path("usr/bin/tavrel")), config.path("tavrel/tavrel.ini"));
    dir.write("usr/bin/tavrel.ini", "[Settings]\n"); // one put there by hand is kept
    // The same program path now gives another answer: a tavrel.ini beside the program comes before
    // the rule for installed programs.
    EXPECT_EQ(defaultSettingsPath(dir.path("usr/bin/tavrel")), dir.path("usr/bin/tavrel.ini"));
    qunsetenv("XDG_CONFIG_HOME");
}
