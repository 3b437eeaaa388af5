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
    EXPECT_EQ(s.VideoPort, "NET");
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
}

TEST(Settings, KeysAreReadWithoutCaseAndPortsUpperCased) {
    TestDir dir;
    Settings s;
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
    back.read(ini);
    EXPECT_EQ(back.Top, 10);
    EXPECT_EQ(back.Runmode, 1);
    EXPECT_EQ(back.PlayKey, 32);
    EXPECT_EQ(back.DarkColor, 2);
    EXPECT_EQ(back.LastCueFile, "/shows/gala.cue");
    EXPECT_TRUE(ini.keyExists("Settings", "Clkcolor"));

    s.Top = 99; // maximised: bounds stay; Num Pad: the play key stays
    s.Runmode = 2;
    s.PlayKey = 13;
    s.writeAtExit(ini, {false});
    back.read(ini);
    EXPECT_EQ(back.Top, 10);
    EXPECT_EQ(back.PlayKey, 32);
    EXPECT_EQ(back.Runmode, 2);
}

TEST(RecentFiles, LimitOrderAndCase) {
    RecentFiles mru;
    for (int i = 0; i < 10; ++i)
        mru.AddToMRU(QString("/s/show%1.cue").arg(i), 8);
    ASSERT_EQ(mru.items().size(), 9); // MRUMax + 1
    EXPECT_EQ(mru.items().first(), "/s/show9.cue");
    EXPECT_EQ(mru.items().last(), "/s/show1.cue");

    mru.AddToMRU("/S/SHOW5.CUE", 8);
    EXPECT_EQ(mru.items().size(), 9);
    EXPECT_EQ(mru.items().first(), "/S/SHOW5.CUE");
    EXPECT_EQ(mru.items().filter("show5", Qt::CaseInsensitive).size(), 1);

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
    EXPECT_EQ(mru.items(), QStringList({"/a.cue", "/b&c.cue", "/d.cue"}));
    mru.SaveMRUToIni(ini, "RecentFiles");
    EXPECT_EQ(ini.readSection("RecentFiles"), QStringList({"Count", "Item0", "Item1", "Item2"}));
    EXPECT_EQ(RecentFiles::caption(1, "/b&c.cue"), "2 - /b&&c.cue");
    EXPECT_EQ(RecentFiles::caption(10, "x"), "B - x");
}

TEST(Backup, EveryFifthCallCopiesAndThreeAreKept) {
    TestDir dir;
    IniFile ini(dir.path("tavrel.ini"));
    ShowHooks hooks;
    Show show(ini, hooks);
    const QString cue = dir.write("gala.cue", RecordBytes::cue("0", "1"));
    dir.write("gala2.cue", "another show");
    dir.write("gala.notes.cue", "not a copy");
    const QString saved = QDir::currentPath();
    show.setCueFilePath(cue);
    show.OpenCueFile();

    // Dated copies from earlier days.
    for (const char* stamp : {"250101120000", "250102120000", "250103120000"})
        QFile::copy(cue, dir.path(QString("gala%1.cue").arg(stamp)));
    for (int call = 1; call <= 4; ++call)
        show.dobackup();
    EXPECT_EQ(CueBackup::existingCopies(cue).size(), 3); // not yet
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

TEST(Backup, CopyNameUsesTheFileNameUpToItsFirstDot) {
    const QDateTime when(QDate(2026, 12, 15), QTime(14, 30, 5));
    EXPECT_EQ(CueBackup::copyName("/home/op/.shows/gala.v2.cue", when),
              "/home/op/.shows/gala261215143005.cue");
}

// Beside a program in a build folder; under the configuration folder for a
// program in an installed prefix, whose bin/ is the system's even for root.
TEST(Settings, TheFileOfAnInstalledProgramLivesInTheConfigurationFolder) {
    TestDir dir, config;
    qputenv("XDG_CONFIG_HOME", config.root().toUtf8());
    QDir().mkpath(dir.path("build/bin"));
    EXPECT_EQ(defaultSettingsPath(dir.path("build/bin/tavrel")), dir.path("build/bin/tavrel.ini"));
    QDir().mkpath(dir.path("usr/bin"));
    QDir().mkpath(dir.path("usr/share/doc/tavrel"));
    dir.write("usr/share/doc/tavrel/tavrel-manual.html", "<html/>");
    EXPECT_EQ(defaultSettingsPath(dir.path("usr/bin/tavrel")), config.path("tavrel/tavrel.ini"));
    dir.write("usr/bin/tavrel.ini", "[Settings]\n"); // one put there by hand is kept
    EXPECT_EQ(defaultSettingsPath(dir.path("usr/bin/tavrel")), dir.path("usr/bin/tavrel.ini"));
    qunsetenv("XDG_CONFIG_HOME");
}
