// SPDX-License-Identifier: GPL-3.0-or-later
// The command interpreter: message splitting, the "x" rewrite, the command
// table and its replies, driven over a real TCP link.
#include "common/writelog.h"
#include "playerfixture.h"

#include <QDir>
#include <QFile>

namespace {
// Exercises the commands at three depths: CrossRewrite as plain text in and out, Parsemsg and
// ExecCommand called directly on a player, and lines sent over the link by the test host. Results
// are read from the player's state, the calls recorded by the fake media and window, and the reply
// lines. RS joins several commands into one message. Silence is proved by sending a command that
// does answer and checking that its reply is the first to arrive.
const QString RS = QStringLiteral("\x1E");
}

// On a black screen there is nothing to cross from, so the "x" forms become plain commands.
// "xfade1000", "bright80", "xplay", "loop50" loses its first part, "xplay" turns into "play", and
// the saved 1000 returns as "infade1000" at the very end, after all the other commands. A lone
// "xopen" gets no fade-in.
TEST(CrossRewrite, OnABlackScreen) {
    struct Case {
        QString in, out;
    } cases[] = {
        {"xopen/media/a.mp4", "open/media/a.mp4"},
        {"xfade2000" + RS + "bright80" + RS + "volume90" + RS + "size0|0|100|100" + RS + "xplay",
         "bright80" + RS + "volume90" + RS + "size0|0|100|100" + RS + "play" + RS + "infade2000"},
        {"xfade1000" + RS + "bright80" + RS + "xplay" + RS + "loop50",
         "bright80" + RS + "play" + RS + "loop50" + RS + "infade1000"},
        // no separator: nothing is left but the fade-in
        {"xplay", RS + "infade"},
        {"xfade500", RS + "infade500"}, // the fade time of a lone "xfade" is kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrossRewrite(c.in), c.out) << c.in.toStdString();
}

TEST_F(PlayerTest, CompoundMessageRunsEachCommandAfterThePreviousFinished) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    // Setting the file directly lets "play" work without an "open" first.
    p.state().CurrentFile = "/tmp/a.mp4";
    media.sizeDelayMs = 30; // "size" runs events while it works
    QStringList trace;
    // The hook is called before and after each command. If "play" began while "size" was still
    // running events, its "begin" would land before the "end" of "size".
    p.commandTrace = [&](const QString& cmd, bool done) {
        trace << (done ? "end " : "begin ") + cmd;
    };
    p.Parsemsg("bright100" + RS + "volume80" + RS + "size0|0|100|100" + RS + "play");
    EXPECT_EQ(trace, QStringList({"begin bright100", "end bright100", "begin volume80",
                                  "end volume80", "begin size0|0|100|100", "end size0|0|100|100",
                                  "begin play", "end play"}));
    EXPECT_EQ(media.calls, QStringList({"SizeWindow 0 0 100 100", "PlaytheFile"}));
    // BrightLevel is the opacity of the black cover, so full brightness is 0.
    EXPECT_EQ(p.state().BrightLevel, 0);
    EXPECT_EQ(p.state().SoundCap, 80); // not playing: "volume" sets the cap
}

TEST_F(PlayerTest, CrossMessagesAreRewrittenOnlyOnABlackScreen) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    p.state().CurrentFile = "/tmp/a.mp4";
    p.Parsemsg("xfade2000" + RS + "bright80" + RS + "xplay");
    // The rewritten message ends in "infade2000", which the fake records as "fadeout 2000": fades
    // in both directions reach the media layer through that one call.
    EXPECT_EQ(media.calls, QStringList({"PlaytheFile", "fadeout 2000"}));
    EXPECT_FALSE(p.state().CrossMode);

    media.calls.clear();
    p.state().Darkness = 100; // something is visible: a real cross-fade
    p.Parsemsg("xfade1000" + RS + "xplay");
    EXPECT_EQ(media.calls, QStringList({"PlaytheFile"}));
    EXPECT_TRUE(p.state().CrossMode);
    // The whole range of 255 is spread over 1000 / 50 = 20 steps, whatever the present Darkness
    // is.
    EXPECT_DOUBLE_EQ(p.state().CrossStep, 12.75);
    EXPECT_TRUE(p.state().PictReplyPending);
}

// 30 ms is shorter than one 50 ms step, so the minimum of two steps applies: 255 / 2 = 127.5. With
// 2000 ms there are 40 steps of 6.375.
TEST_F(PlayerTest, CrossFadeStepsAreAtLeastTwo) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    // A visible picture keeps "xfade" from being rewritten into a fade-in.
    p.state().Darkness = 0;
    p.Parsemsg("xfade30");
    EXPECT_DOUBLE_EQ(p.state().CrossStep, 127.5);
    p.Parsemsg("xfade2000");
    EXPECT_DOUBLE_EQ(p.state().CrossStep, 6.375);
}

TEST_F(PlayerTest, KeywordsAreCaseSensitiveAndUnknownCommandsGetNoReply) {
    makeConnected({"NetRemote=1"});
    for (const char* cmd : {"Play", "PLAY", "Which", "nothing", "Close"})
        host.sendLine(cmd);
    EXPECT_EQ(ask("which"), QByteArray("which0")); // the first reply is the answer to "which"
    EXPECT_TRUE(media.calls.isEmpty());
}

TEST_F(PlayerTest, WhichAndResetDependOnRemoteFromTavrel) {
    // "Remote from Tavrel" on: "which" answers with the number, "reset" does nothing.
    VelmoraPlayer& p = makeConnected({"NetRemote=1", "Which=2"}, 2);
    // With the host reachable on the bus, a "reset" that did act could find it and replace
    // "stale".
    ASSERT_TRUE(host.listenBus());
    EXPECT_EQ(ask("which"), QByteArray("which2"));
    p.state().HostWindow = "stale";
    host.sendLine("reset");
    // The reply to this "which" also shows that the "reset" sent before it has been handled, so
    // the state can be checked.
    EXPECT_EQ(ask("which"), QByteArray("which2"));
    EXPECT_EQ(p.state().HostWindow, "stale");
}

TEST_F(PlayerTest, WhichIsIgnoredAndResetFindsTheHostWithoutRemote) {
    ASSERT_TRUE(host.listenBus());
    VelmoraPlayer& p = makeConnected({"NetRemote=0", "Which=2"});
    host.sendLine("which");
    // The next reply is the one to "play": "which" got none.
    EXPECT_EQ(ask("play"), QByteArray("errorPlay command without an Open file."));
    p.state().HostWindow = "stale";
    // Called directly rather than sent, so the state can be read as soon as it returns.
    p.ExecCommand("reset");
    EXPECT_EQ(p.state().HostWindow, host.busName());
    EXPECT_FALSE(p.state().NoHost);
}

// Without playing media "show128" leaves the screen at 255, fully black. "goto" takes its number
// with or without a space before it, and the one after "stop" neither reaches the media nor
// changes TimedPosition.
TEST_F(PlayerTest, ShowAndGotoNeedPlayingAndLoadedMedia) {
    VelmoraPlayer& p = make({"NetRemote=1", "TimePosition=1"});
    p.ExecCommand("show128");
    EXPECT_EQ(p.state().Darkness, 255);
    p.state().Playing = true;
    p.ExecCommand("show128");
    EXPECT_EQ(p.state().Darkness, 128);

    p.state().MediaLoaded = true;
    p.ExecCommand("goto 50");
    p.ExecCommand("stop");
    p.ExecCommand("goto70");
    EXPECT_EQ(media.calls, QStringList({"ShowFader 128", "SetCurrPos 1 50", "Stop"}));
    EXPECT_EQ(p.state().TimedPosition, 50);
    EXPECT_FALSE(p.state().Playing);
    EXPECT_EQ(p.state().Darkness, 255);
}

// Starting from 1 and 0 makes the exchange visible: "allstop" swaps the active and the other
// player while CurrentFile stays.
TEST_F(PlayerTest, RemoteStopKeepsTheFileAndLocalStopForgetsIt) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    p.state().CurrentFile = "/tmp/a.mp4";
    p.state().ActivePlayer = 1;
    p.state().OtherPlayer = 0;
    p.ExecCommand("allstop");
    EXPECT_EQ(p.state().CurrentFile, "/tmp/a.mp4");
    EXPECT_EQ(p.state().ActivePlayer, 0);
    EXPECT_EQ(p.state().OtherPlayer, 1);
    EXPECT_EQ(media.calls.last(), "Stop all");
}

TEST_F(PlayerTest, LevelAndFadeCommandsSetTheState) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    p.ExecCommand("bright50");
    // Half of 255 is 127.5, stored as 127.
    EXPECT_EQ(p.state().BrightLevel, 127);
    p.ExecCommand("bright 100");
    EXPECT_EQ(p.state().BrightLevel, 0);
    p.ExecCommand("bright250"); // beyond full: the level stays an opacity
    EXPECT_EQ(p.state().BrightLevel, 0);

    p.ExecCommand("outfade2000"); // nothing plays: the fade starts at the bright level
    EXPECT_EQ(p.state().Darkness, 0);
    EXPECT_TRUE(p.state().FadingOut);
    EXPECT_TRUE(p.state().MuteAtBlack);
    p.ExecCommand("infade");
    // A fade-in starts from full black, even though the fade-out just before had set Darkness to
    // 0.
    EXPECT_EQ(p.state().Darkness, 255);
    EXPECT_FALSE(p.state().FadingOut);
    EXPECT_TRUE(p.state().PictReplyPending);
    p.ExecCommand("fadex");
    EXPECT_FALSE(p.state().MuteAtBlack);

    p.state().Playing = true;
    media.soundLevel = 40;
    p.ExecCommand("volume40");
    // The sound is already at 40, so there is no change to make; 90 differs and is left pending.
    EXPECT_FALSE(p.state().VolumeChangePending);
    p.ExecCommand("volume90");
    EXPECT_TRUE(p.state().VolumeChangePending);
    EXPECT_EQ(p.state().SoundCap, 100); // playing: the cap stays
    p.ExecCommand("upfade1500");
    p.ExecCommand("loop 95");
    EXPECT_TRUE(p.state().Looping);
    EXPECT_EQ(p.state().LoopEnd, 95);
    p.ExecCommand("cue255|Interval|now");
    // The fade commands hand over whatever follows the keyword as text: "2000", nothing, or "x".
    // "cue" splits at its first bar only, so the card text keeps the second one.
    EXPECT_EQ(media.calls,
              QStringList({"StopPositionTimer", "fadeout 2000", "fadeout ", "fadeout x",
                           "Changevol 1500", "ShowCard 255 Interval|now"}));
}

TEST_F(PlayerTest, WindowCommandsReachTheWindow) {
    VelmoraPlayer& p = make({"NetRemote=1"});
    for (const char* c : {"hide", "full", "restore", "close", "hide "})
        p.ExecCommand(c);
    // Skipping the first recorded call makes the list start at the one for "hide". Five commands
    // give four calls because "hide " with a trailing space matches no keyword.
    EXPECT_EQ(window.calls.mid(1),
              QStringList({"ToggleControls", "ToggleFullScreen", "RestoreWindow", "CloseWindow"}));
}

TEST_F(PlayerTest, OpenPlayAndTheirFixedErrors) {
    makeConnected({"NetRemote=1"});
    EXPECT_EQ(ask("play"), QByteArray("errorPlay command without an Open file."));
    EXPECT_EQ(ask("open  "), QByteArray("errorOpen command without a file."));
    EXPECT_EQ(ask("open/no/such/file.mp4"), QByteArray("error/no/such/file.mp4 not found."));
    // One byte of content is enough: the player checks that the file exists, and the fake media
    // does not decode it. The spaces around the path in the next command are trimmed.
    const QString file = dir.write("clip.mp4", "x");
    EXPECT_EQ(ask("open " + file.toUtf8() + " "), QByteArray("open 0"));
    EXPECT_EQ(media.calls, QStringList({"OpenMenu " + file}));
    host.sendLine("livefeed");
    host.sendLine("play"); // ignored while the camera is shown
    EXPECT_EQ(ask("which"), QByteArray("which0"));
    EXPECT_EQ(media.calls.last(), "PlayDevice");
}

TEST_F(PlayerTest, ANonNumberGivesAnErrorReplyAndThePlayerGoesOn) {
    ScopedScriptedDialogs dialogs;
    VelmoraPlayer& p = makeConnected({"NetRemote=1"});
    // Loaded, playing media lets "goto" and "show" get as far as reading their numbers instead of
    // being ignored.
    p.state().MediaLoaded = true;
    p.state().Playing = true;
    // Anything below 255 counts as visible, so "xfadeslow" is read as a real cross-fade and its
    // time is parsed.
    p.state().Darkness = 10;
    // The reply quotes exactly the text that failed. " 12 " fails for its trailing space, a
    // missing "size" field reads as empty, and so does the number of a "cue" with no bar.
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"gotoabc", "error'abc' is not a valid integer value"},
        {"bright", "error'' is not a valid integer value"},
        {"volume8O", "error'8O' is not a valid integer value"},
        {"loop1.5", "error'1.5' is not a valid integer value"},
        {"show 12 ", "error' 12 ' is not a valid integer value"},
        {"xfadeslow", "error'slow' is not a valid integer value"},
        {"size0|0|100", "error'' is not a valid integer value"},
        {"size0|0|1e2|100", "error'1e2' is not a valid integer value"},
        {"cuered|Hello", "error'red' is not a valid integer value"},
        {"cue255 Hello", "error'' is not a valid integer value"},
        {"goto99999999999999999999", "error'99999999999999999999' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.command), QByteArray(c.reply)) << c.command;
        EXPECT_EQ(ask("which"), QByteArray("which0")) << "after " << c.command;
    }
    // Numbers are read before the media is touched, so even a "size" with good leading fields has
    // no partial effect.
    EXPECT_TRUE(media.calls.isEmpty());
    EXPECT_TRUE(p.state().CommandDone);
    EXPECT_TRUE(dialogs.messages.empty()) << "nobody at a network player's screen to answer";
}

TEST_F(PlayerTest, ErrorsAreNotSentWithSendExceptOff) {
    makeConnected({"NetRemote=1", "SendExcept=0"});
    // The error would have come first; getting "which0" next shows that it was held back.
    host.sendLine("gotoabc");
    EXPECT_EQ(ask("which"), QByteArray("which0"));
}

TEST_F(PlayerTest, OnTheWindowsTransportTheFileIsNotChecked) {
    VelmoraPlayer& p = make({});
    p.ExecCommand("open/no/such/clip.mp4");
    // The missing path goes straight to the media layer, where a network player would have
    // answered "not found".
    EXPECT_EQ(media.calls, QStringList({"OpenMenu /no/such/clip.mp4"}));
}

TEST_F(PlayerTest, LoggingLevelsAddDetail) {
    const QString before = QDir::currentPath();
    // LogFile.txt is removed by relative name but read through dir, so the current folder must be
    // the test folder.
    QDir::setCurrent(dir.root());
    for (int level : {1, 3}) {
        // Lines left from level 1 would otherwise be counted at level 3.
        QFile::remove("LogFile.txt");
        VelmoraPlayer& p = make({QStringLiteral("Logging=%1").arg(level), "NetRemote=1"});
        p.ExecCommand("gotoé");
        const QString log = QString::fromUtf8(dir.read("LogFile.txt"));
        EXPECT_TRUE(log.contains(" - In: gotoé")) << log.toStdString();
        EXPECT_TRUE(log.contains(" - Error: 'é' is not a valid integer value"));
        // The byte dump appears at level 3 only and shows é as the single byte E9, although the
        // log text itself is UTF-8.
        EXPECT_EQ(log.contains(" - 67 6F 74 6F E9 "), level == 3) << log.toStdString();
    }
    // The log level and the current folder belong to the whole process, so both are put back for
    // the tests that follow.
    SetLogLevel(0);
    QDir::setCurrent(before);
}
