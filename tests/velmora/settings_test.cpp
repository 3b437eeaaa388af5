// SPDX-License-Identifier: GPL-3.0-or-later
// velmora.ini: keys, defaults, the picture-size order and the settings
// window's Save with its stop at a field that is not a number.
#include "common/inifile.h"
#include "playerfixture.h"
#include "velmora/core/velmorasettings.h"

#include "support/testdir.h"

#include <QDir>
#include <QFileInfo>

// Checks how velmora.ini becomes a VelmoraSettings and how a player writes it back. The plain
// tests put a file into a temporary folder, load it and compare fields, or ask which path a
// program or its slave would use. The PlayerTest cases change a whole player, save, and then read
// the file itself, so a value counts as saved only when it is on disk. The last test stands apart
// and looks up a monitor in a list of names.
TEST(VelmoraSettings, DefaultsWithoutAFile) {
    TestDir dir;
    VelmoraSettings s;
    s.load(IniFile(dir.path("velmora.ini")));
    EXPECT_EQ(s.Name, "Tavrel Video");
    EXPECT_EQ(s.Bounds, QRect(235, 117, 480, 370));
    EXPECT_EQ(s.SaveBounds, QRect(235, 117, 480, 370));
    EXPECT_EQ(s.ComPort, "NONE");
    EXPECT_EQ(s.TimerInterval, 100);
    EXPECT_EQ(s.MaxVolume, 100);
    EXPECT_EQ(s.FadeAdjust, 100);
    EXPECT_EQ(s.NetPort, 5065);
    EXPECT_TRUE(s.SendExcept);
    EXPECT_FALSE(s.AutoConnect);
    EXPECT_EQ(s.NetAddr, "127.0.0.1");
    EXPECT_EQ(s.DelayInterval, 100);
    EXPECT_EQ(s.FontSize, 32);
    EXPECT_EQ(s.pictureSize(), PictureSize::AsIs);
}

TEST(VelmoraSettings, KeysIgnoreCaseAndTheTransportIsUpperCased) {
    TestDir dir;
    // The section and keys are spelled in mixed cases on purpose. Of the two text values only the
    // transport changes, from com2 to COM2; the name keeps its letters.
    dir.write("velmora.ini", "[settings]\nname=Slave Video\ncomport=com2\nBRIGHTADJUST=-30\n"
                             "savetop=5\nNETREMOTE=1\nwhich=2\n");
    VelmoraSettings s;
    s.load(IniFile(dir.path("velmora.ini")));
    EXPECT_EQ(s.Name, "Slave Video");
    EXPECT_EQ(s.ComPort, "COM2");
    EXPECT_EQ(s.BrightAdjust, -30);
    EXPECT_EQ(s.SaveBounds.top(), 5);
    EXPECT_EQ(s.Which, 2);
}

// Several keys may be 1 at once, and then a fixed order decides, not their place in the file. From
// weakest to strongest the cases give Stretch, 16by9, AsIs, 4by3: AsIs=1 followed by 16by9=1 stays
// AsIs, while 4by3=1 beats AsIs=1 and Stretch=1 together.
TEST(VelmoraSettings, PictureSizeKeysLastOneWins) {
    struct Case {
        const char* keys;
        PictureSize mode;
    } cases[] = {
        {"AsIs=0", PictureSize::AsIs},
        {"AsIs=0\nStretch=1", PictureSize::Stretch},
        {"AsIs=1\nStretch=1", PictureSize::AsIs},
        {"AsIs=1\nStretch=1\n4by3=1", PictureSize::FourByThree},
        {"AsIs=0\nStretch=1\n16by9=1", PictureSize::SixteenByNine},
        {"AsIs=1\n16by9=1", PictureSize::AsIs},
    };
    for (const Case& c : cases) {
        TestDir dir;
        dir.write("velmora.ini", QByteArray("[Settings]\n") + c.keys);
        VelmoraSettings s;
        s.load(IniFile(dir.path("velmora.ini")));
        EXPECT_EQ(s.pictureSize(), c.mode) << c.keys;
    }
}

// An entry under [SerialPorts] comes first, found in any case. Without one, COMn becomes /dev/ttyS
// with n - 1, so COM9 gives /dev/ttyS8.
TEST(VelmoraSettings, SerialDevices) {
    TestDir dir;
    dir.write("velmora.ini", "[SerialPorts]\ncom4=/dev/ttyUSB0\n");
    const IniFile ini(dir.path("velmora.ini"));
    EXPECT_EQ(serialDeviceFor(ini, "COM4"), "/dev/ttyUSB0");
    EXPECT_EQ(serialDeviceFor(ini, "COM1"), "/dev/ttyS0");
    EXPECT_EQ(serialDeviceFor(ini, "COM9"), "/dev/ttyS8");
}

// The program files named here are never created; the answer depends on the folder they would lie
// in.
TEST(VelmoraSettings, TheFileLivesBesideAWritableProgram) {
    TestDir dir;
    EXPECT_EQ(velmoraSettingsPath(dir.path("velmora")), dir.path("velmora.ini"));
    QDir().mkpath(dir.path("slave"));
    EXPECT_EQ(velmoraSettingsPath(dir.path("slave/velmora")), dir.path("slave/velmora.ini"));
}

// The slave started as "velmora --slave" keeps the file a copy in "slave/"
// had; where the program's folder is closed to us (an installed bin/) both
// files go under the configuration folder, apart.
TEST(VelmoraSettings, TheSlaveKeepsAFileOfItsOwn) {
    TestDir dir;
    EXPECT_EQ(velmoraSettingsPath(dir.path("velmora"), true), dir.path("slave/velmora.ini"));
    // The folder was not there before the call above, so asking for the slave's path also creates
    // it.
    EXPECT_TRUE(QFileInfo(dir.path("slave")).isDir());

    TestDir config;
    // Points the fallback at a temporary folder, so the paths can be compared and the user's own
    // configuration stays out of the test.
    qputenv("XDG_CONFIG_HOME", config.root().toUtf8());
    QDir().mkpath(dir.path("bin"));
    ScopedImmutable closed(dir.path("bin"));
    // Where the folder could not be closed these two checks are skipped, and the installed-prefix
    // checks below still run.
    if (closed.ok()) {
        EXPECT_EQ(velmoraSettingsPath(dir.path("bin/velmora")), config.path("tavrel/velmora.ini"));
        EXPECT_EQ(velmoraSettingsPath(dir.path("bin/velmora"), true),
                  config.path("tavrel/slave/velmora.ini"));
    }
    // An installed prefix's bin/ is the system's even where it may be written.
    QDir().mkpath(dir.path("usr/bin"));
    QDir().mkpath(dir.path("usr/share/doc/tavrel"));
    // Unlike the closed bin/ above, usr/bin stays writable. With the manual in the prefix's
    // share/doc the settings still go under the configuration folder.
    dir.write("usr/share/doc/tavrel/tavrel-manual.html", "<html/>");
    EXPECT_EQ(velmoraSettingsPath(dir.path("usr/bin/velmora")), config.path("tavrel/velmora.ini"));
    EXPECT_EQ(velmoraSettingsPath(dir.path("usr/bin/velmora"), true),
              config.path("tavrel/slave/velmora.ini"));
    qunsetenv("XDG_CONFIG_HOME");
}

// A file that does not exist yet gets "Slave Video" in place of the default "Tavrel Video". One
// that already has a Name keeps it, and its other keys too.
TEST(VelmoraSettings, ANewSlaveFileGetsTheSlaveName) {
    TestDir dir;
    nameSlaveSettings(dir.path("new.ini"));
    VelmoraSettings fresh;
    fresh.load(IniFile(dir.path("new.ini")));
    EXPECT_EQ(fresh.Name, "Slave Video");

    dir.write("named.ini", "[Settings]\nName=Stage Left\nLogging=1\n");
    nameSlaveSettings(dir.path("named.ini"));
    VelmoraSettings named;
    named.load(IniFile(dir.path("named.ini")));
    EXPECT_EQ(named.Name, "Stage Left");
    EXPECT_EQ(named.Logging, 1);
}

namespace {
SettingsFormValues FormValues() {
    SettingsFormValues v;
    v.transport = "NET";
    v.internalTimer = true;
    v.interval = "50";
    v.autoConnect = true;
    v.sendExcept = false;
    v.sameSize = true;
    v.playDelay = "250";
    v.hostIp = "10.0.0.9";
    v.port = "1";
    v.vignette = "0.8";
    v.darkness = "0.3";
    v.camera = 2;
    return v;
}
} // namespace

TEST_F(PlayerTest, SaveWritesTheKeysAndDarknessTimesTen) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    // Starts at a value the save does not produce, so the 3 below can only have come through the
    // signal.
    int bar = -1;
    QObject::connect(&p, &VelmoraPlayer::brightAdjustChanged, [&](int v) { bar = v; });
    // The picture size, Which and the audio device are not among the form's values; they are set
    // on the player directly, and SaveSettings writes them along with the form.
    p.setPictureSize(PictureSize::Stretch); // at once
    p.setWhich(3);
    p.setAudio("Speakers");
    p.SaveSettings(FormValues());
    const IniFile ini(dir.path("velmora.ini"));
    // A missing key reads as "?", which no saved value here can be mistaken for.
    auto key = [&](const char* k) { return ini.readString("Settings", k, "?"); };
    // The form's darkness "0.3" times ten.
    EXPECT_EQ(key("Brightadjust"), "3");
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(key("ComPort"), "NET");
    EXPECT_EQ(key("TimePosition"), "1");
    EXPECT_EQ(key("TimerInterval"), "50");
    EXPECT_EQ(key("Stretch"), "1");
    EXPECT_EQ(key("AsIs"), "0");
    EXPECT_EQ(key("Which"), "3");
    EXPECT_EQ(key("Camera"), "2");
    // The form's one camera number is stored under both Camera and LiveFeed.
    EXPECT_EQ(key("LiveFeed"), "2");
    EXPECT_EQ(key("SendExcept"), "0");
    EXPECT_EQ(key("NetAddr"), "10.0.0.9");
    EXPECT_EQ(key("Vignette"), "0.8");
    EXPECT_EQ(key("DelayInterval"), "250");
    EXPECT_EQ(key("Audio"), "Speakers");
    EXPECT_EQ(p.settings().LiveFeed, 0); // the camera changes at the next start
    EXPECT_TRUE(media.calls.contains("VignetteChanged 0.8"));
    EXPECT_TRUE(media.calls.contains("AspectRatioChange 1"));
    EXPECT_TRUE(media.calls.contains("AudioDeviceChanged Speakers"));
}

// Fields are taken one after another, and the first that does not convert ends the save without
// undoing what went before. A bad delay leaves the new interval in memory and nothing in the file;
// a bad darkness comes so late that the other keys are already written.
TEST_F(PlayerTest, SaveStopsAtAFieldThatIsNotANumber) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    SettingsFormValues v = FormValues();
    v.playDelay = "soon";
    p.SaveSettings(v);
    EXPECT_EQ(p.settings().TimerInterval, 50); // taken before the field
    EXPECT_TRUE(p.settings().SameSize);
    EXPECT_EQ(p.settings().NetAddr, "127.0.0.1"); // after it: not applied
    EXPECT_EQ(IniFile(dir.path("velmora.ini")).readString("Settings", "ComPort", "?"), "?");
    EXPECT_EQ(dialogs.messages.back().text, "'soon' is not a valid integer value");

    v = FormValues();
    v.darkness = "dim";
    p.SaveSettings(v);
    const IniFile ini(dir.path("velmora.ini"));
    EXPECT_EQ(ini.readString("Settings", "ComPort", "?"), "NET"); // all but Brightadjust
    EXPECT_EQ(ini.readString("Settings", "Brightadjust", "?"), "?");
}

TEST_F(PlayerTest, ClosingWritesBoundsOnlyInTheNormalFramedState) {
    VelmoraPlayer& p = make({});
    p.closeQuery();
    EXPECT_FALSE(p.settings().AutoConnect);
    // The first argument tells whether the window is in its normal framed state. With false the
    // bounds are left out, yet the brightness, the last argument, is still written.
    p.destroy(false, QRect(1, 2, 3, 4), -20);
    const IniFile ini(dir.path("velmora.ini"));
    EXPECT_EQ(ini.readString("Settings", "Top", "?"), "?");
    EXPECT_EQ(ini.readString("Settings", "Brightadjust", "?"), "-20");
    p.destroy(true, QRect(11, 12, 500, 400), 5);
    // The ini object made before the second destroy() must show the new values, so IniFile may not
    // answer from a copy taken when it was built.
    EXPECT_EQ(ini.readString("Settings", "Top", "?"), "12");
    EXPECT_EQ(ini.readString("Settings", "Left", "?"), "11");
    EXPECT_EQ(ini.readString("Settings", "Width", "?"), "500");
    // One closeQuery and two destroys together shut the media down a single time.
    EXPECT_EQ(media.calls, QStringList({"Shutdown"}));
}

// Numbers count from 1, so "3" gives index 2, while "0" and "4" fall outside the three monitors
// and give -1. Names are compared without regard to case or surrounding blanks; an empty or
// unknown wish gives -1.
TEST(StageMonitor, IsFoundByNumberOrByNameInAnyCase) {
    const QStringList names = {"eDP-1", "HDMI-1", "DP-2"};
    struct Case {
        const char* wanted;
        int index;
    } cases[] = {{"", -1},      {"1", 0},      {"3", 2},      {"4", -1}, {"0", -1},
                 {"hdmi-1", 1}, {" DP-2 ", 2}, {"VGA-1", -1}, {"-1", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(FindStageMonitor(names, c.wanted), c.index) << c.wanted;
}
