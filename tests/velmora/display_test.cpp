// SPDX-License-Identifier: GPL-3.0-or-later
// The display on fake media players and a manual clock: loading, playing,
// the position timer, the cross-fade, the fader with the sound that follows
// it, the camera, the layout and the picture trims. Time moves in ticks.
#include "common/dialogs.h"
#include "fakemediaplayer.h"
#include "support/testdir.h"
#include "testhost.h"
#include "velmora/core/velmoraplayer.h"
#include "velmora/display/videomediadisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Joins several commands into one message: Parsemsg carries out each part in turn, as in
// "bright100" RS "play" RS "infade1000".
const QString RS = QStringLiteral("\x1E");

// Stands in for the real window. Each override is empty, so a command that touches the window has
// no effect here and needs no screen.
class NoWindow : public PlayerWindow {
public:
    void ToggleControls() override {}
    void CloseWindow() override {}
    void ToggleFullScreen() override {}
    void RestoreWindow() override {}
    void ShowStatus(const QString&) override {}
    void SetConnectEnabled(bool) override {}
};

// Builds a player and its display on fakes. No real time passes for them: fades, timers and waits
// move on when the manual clock is advanced, or when a command waits on that clock inside
// Parsemsg. The player holds a plain pointer to the display, so the display is declared first and
// destroyed last.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        // Set before a player exists, and pointing into this test's own directory, so that tests
        // do not share it.
        qputenv("TAVREL_BUS_DIR", busDir.root().toLocal8Bit());
        // The files are empty: the fakes supply length, kind and failures, so just the names and
        // their extensions matter.
        dir.write("a.mp4", "");
        dir.write("b.mp4", "");
        dir.write("c.png", "");
    }
    // The player goes before the display it points to, and the variable is removed once both are
    // gone.
    void TearDown() override {
        player.reset();
        display.reset();
        qunsetenv("TAVREL_BUS_DIR");
    }

    // A network player (replies recorded, whatever the link does) with its
    // display over a 1000 x 500 video area. host: a host is known, so
    // positions are reported.
    VelmoraPlayer& make(const QStringList& settings = {}, bool host = true) {
        // A test may call make more than once. The old player goes before its display, and
        // references from an earlier call (the returned player, its fakes, the layers) must not be
        // used afterwards.
        player.reset();
        display.reset();
        // Restarts the numbering, so that fake(0) and fake(1) are the two picture players of the
        // new display and fake(2) its camera.
        fakes.made.clear();
        // Each entry of settings is one "Key=Value" line of the same section. The file is written
        // anew per call, so no setting carries over from the make before.
        dir.write("velmora.ini",
                  ("[Settings]\nComPort=NET\n" + settings.join('\n') + '\n').toUtf8());
        display = std::make_unique<VideoMediaDisplay>(fakes.factory(), fakes.clock, devices);
        player = std::make_unique<VelmoraPlayer>(dir.path("velmora.ini"), display.get(), &window);
        player->replyTrace = [this](const QString& reply) { replies << reply; };
        player->ownAddress = [] { return QStringLiteral("127.0.0.1"); };
        player->timings = {50, 200, 100};
        player->start();
        player->state().NoHost = !host;
        display->setVideoArea(QSize(1000, 500));
        // Drops what starting up has sent, so a test can compare the whole list of replies with
        // what its own commands caused.
        replies.clear();
        return *player;
    }

    FakeMediaPlayer& fake(int index) { return *fakes.made.at(index); }
    const DisplayLayers& layers() { return display->layers(); }
    void advance(int ms) { fakes.clock.advance(ms); }
    // Ticks of ms until the reply arrives (-1: not within the limit).
    int ticksUntil(const QString& reply, int ms, int limit = 400) {
        // Looks after each advance, so the result counts from 1. The list is not cleared first: a
        // reply that is already in it gives 1 at once, so clear replies before waiting for the
        // same word twice. With 25 ms ticks the default limit is 10 s of clock time.
        for (int n = 1; n <= limit; ++n) {
            advance(ms);
            if (replies.contains(reply)) return n;
        }
        return -1;
    }
    // Opens a file, plays it and fades it in to full brightness.
    void showFile(const QString& name) {
        player->Parsemsg("open" + dir.path(name));
        player->Parsemsg("bright100" + RS + "play" + RS + "infade1000");
        // A failed ASSERT leaves this helper, not the test that called it. On return "open 0" and
        // "pict" are still in replies, and perhaps some positions.
        ASSERT_GE(ticksUntil("pict", 25), 1);
    }

    TestDir dir, busDir;
    ScopedScriptedDialogs dialogs;
    FakePlayers fakes;
    MediaDevices devices;
    NoWindow window;
    QStringList replies;
    std::unique_ptr<VideoMediaDisplay> display;
    std::unique_ptr<VelmoraPlayer> player;
};

} // namespace

TEST(VideoMediaDisplay, IsVideoTestsTheExtensionInAnyCase) {
    // The near misses matter: ".mp" is the start of a known extension, "/m.mp4/pic" has the
    // extension on its folder, and "a.b.avi" counts by its last dot.
    struct Case {
        const char* path;
        bool video;
    } cases[] = {
        {"/m/a.mp4", true},    {"/m/a.MP4", true},   {"/m/a.mp", false},  {"/m/a.MPG", true},
        {"/m/a.mkv", true},    {"/m/a.png", false},  {"/m/a.jpg", false}, {"/m/noext", false},
        {"/m.mp4/pic", false}, {"/m/a.b.avi", true}, {"/m/a.webm", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoMediaDisplay::IsVideo(c.path), c.video) << c.path;
}

TEST_F(DisplayTest, APictureGetsNoPositionsAndNoDoneAndAnswersPictAfterTheFadeIn) {
    VelmoraPlayer& p = make();
    p.Parsemsg("open" + dir.path("c.png"));
    EXPECT_EQ(replies, QStringList({"open 0"}));
    // A file is opened paused, so nothing moves before its "play".
    EXPECT_TRUE(fake(0).calls.contains("TryOpen " + dir.path("c.png") + " paused"));
    EXPECT_EQ(layers().faderOpacity, 255);

    p.Parsemsg("bright100" + RS + "play" + RS + "infade1000");
    // A fade steps once per 25 ms, so 1000 ms is 40 steps of 255 / 40 = 6.375 from black to clear,
    // and "pict" comes with the last of them.
    EXPECT_EQ(ticksUntil("pict", 25), 40);
    // Twenty more seconds show that a still picture starts no position timer and never reaches an
    // end of its own.
    advance(20000);
    EXPECT_EQ(replies, QStringList({"open 0", "pict"}));
    EXPECT_FALSE(p.state().Playing);
    EXPECT_EQ(fake(0).count("resume"), 0);
    EXPECT_EQ(layers().faderOpacity, 0);
}

TEST_F(DisplayTest, AVideoReportsPositionsLoopsAndSaysDoneAtItsEnd) {
    for (const bool host : {true, false}) {
        VelmoraPlayer& p = make({}, host);
        p.Parsemsg("open" + dir.path("a.mp4")); // 9.5 s
        // Durations, positions and loop ends are in tenths of a second, so 9.5 s is 95. The loop
        // end lies a little before the end of the file: 3 tenths with a host, 2 without.
        EXPECT_EQ(p.state().Durations[0], 95);
        EXPECT_EQ(p.state().LoopEnd, host ? 92 : 93);
    }
    VelmoraPlayer& p = make();
    p.Parsemsg("open" + dir.path("a.mp4"));
    p.Parsemsg("play" + RS + "loop92");
    EXPECT_TRUE(p.state().Playing);
    // The media reports microseconds: 1234567 is 1.23 s, sent to the host as 12 tenths.
    fake(0).reportPosition(1234567);
    advance(100);
    EXPECT_EQ(replies.last(), "12");

    // 9200000 microseconds are 92 tenths, which reaches the loop end set by "loop92".
    fake(0).reportPosition(9200000); // the loop end: back to the start
    advance(100);
    EXPECT_EQ(fake(0).calls.last(), "seek 0 key");
    EXPECT_EQ(p.state().Positions[0], 0);

    // The end: the last frame falls short of the duration, the end event counts.
    p.state().Looping = false;
    // 9.4 s would be reported as 94. The end event makes the last report the full 95, and "done"
    // follows it in the same tick.
    fake(0).reportPosition(9400000);
    fake(0).reportEnded();
    replies.clear();
    advance(100);
    EXPECT_EQ(replies, QStringList({"95", "done"}));
    EXPECT_FALSE(p.state().Playing);
    EXPECT_EQ(layers().faderOpacity, 255);
    EXPECT_EQ(p.state().Darkness, 255); // a following cross-fade message starts from black
    // Another second adds no reply: the position timer has stopped, and "done" is sent once.
    advance(1000);
    EXPECT_EQ(replies.size(), 2);
}

TEST_F(DisplayTest, TheInternalClockThePlayDelayAndAPlayerWithoutHost) {
    VelmoraPlayer& p = make({"TimePosition=1", "TimerInterval=50", "DelayInterval=300"});
    p.Parsemsg("open" + dir.path("a.mp4"));
    EXPECT_EQ(p.state().LoopEnd, 95 - 0 - 2); // round(50 / 100) = 0, halves to even
    // The play delay is waited out inside Parsemsg on the manual clock, so the clock has already
    // moved by 300 ms when the call returns.
    const long long before = fakes.clock.now();
    p.Parsemsg("play");
    EXPECT_EQ(fakes.clock.now() - before, 300); // the play delay, then the start
    EXPECT_EQ(fake(0).calls.last(), "resume");
    // Ten ticks of 50 ms are 500 ms, that is 5 tenths. The fake reports no position here, so the
    // number can come from the internal clock alone.
    advance(10 * 50); // half a tenth a tick, whatever the media reports
    EXPECT_EQ(p.state().Positions[0], 5);
    EXPECT_EQ(replies.last(), "5");
    // 50 tenths are 5 s, or 5000000 microseconds. A jump asked for by the host seeks to "any"
    // frame, while the loop goes back with "key". The 50 ms tick after it is half a tenth, so the
    // report still reads 50.
    p.Parsemsg("goto50");
    EXPECT_EQ(fake(0).calls.last(), "seek 5000000 any");
    advance(50);
    EXPECT_EQ(replies.last(), "50");

    // Without a host the picture fades in by itself, by the default step, and
    // nobody is told.
    VelmoraPlayer& q = make({}, false);
    q.Parsemsg("open" + dir.path("c.png"));
    replies.clear();
    q.Parsemsg("play");
    advance(26 * 25);
    EXPECT_EQ(q.state().Darkness, q.state().BrightLevel);
    EXPECT_EQ(layers().faderOpacity, 0);
    // Differs from a picture with a host, where Playing stays false after "play".
    EXPECT_TRUE(q.state().Playing);
    EXPECT_TRUE(replies.isEmpty());
}

TEST_F(DisplayTest, CrossFadeStepsAndDoneXF) {
    // A cross-fade ticks each 50 ms. For 1000 ms that is 20 steps of 255 / 20 = 12.75, so the
    // first tick leaves 242 and "doneXF" comes on tick 21, one after the last step. The 2000 ms
    // fade drops by 6 at first and takes 44 ticks, somewhat over its nominal length. 30 ms is
    // shorter than one tick, yet still passes through a middle level of 128.
    struct Case {
        const char* ms;
        int firstLevel, outVolume, doneTick;
    } cases[] = {{"1000", 242, 121, 21}, {"2000", 249, 125, 44}, {"30", 128, 64, 3}};
    for (const Case& c : cases) {
        VelmoraPlayer& p = make({"DelayInterval=0"});
        showFile("a.mp4");
        fake(1).colour = Qt::blue;
        p.Parsemsg("xopen" + dir.path("b.mp4")); // something is visible: a real cross-fade
        EXPECT_EQ(replies.last(), "open 1");
        // Opening the second file must not show: the old picture keeps full opacity and the new
        // one waits at 0 until the cross-fade starts.
        EXPECT_EQ(layers().pictureOpacity[0], 255);
        EXPECT_EQ(layers().pictureOpacity[1], 0);
        replies.clear();
        p.Parsemsg(QStringLiteral("xfade%1").arg(c.ms) + RS + "xplay");

        advance(50);
        // The volume follows the level on a scale of 0 to 128: 128 * 242 / 255 is 121. The new
        // clip gets the remaining 7, so the two volumes add up to 128 as the two opacities add up
        // to 255.
        const int out = c.outVolume;
        EXPECT_EQ(p.state().CrossLevel, c.firstLevel) << c.ms;
        EXPECT_EQ(layers().pictureOpacity[0], c.firstLevel);
        EXPECT_EQ(layers().pictureOpacity[1], 255 - c.firstLevel);
        EXPECT_EQ(fake(0).volumeNow, out);
        EXPECT_EQ(fake(1).volumeNow, 128 - out);
        // The 1 is the tick already spent by the advance above.
        EXPECT_EQ(1 + ticksUntil("doneXF", 50), c.doneTick) << c.ms;
        EXPECT_EQ(layers().pictureOpacity[1], 255);
        EXPECT_EQ(fake(0).volumeNow, 0);
        EXPECT_EQ(fake(1).volumeNow, 128);
        EXPECT_EQ(fake(0).count("stopAndWait"), 1); // nobody sees it again: closed
    }
}

// An end event from the outgoing player must be told apart from one of the shown player: the first
// leaves the fader alone, the second blacks out.
TEST_F(DisplayTest, TheOutgoingPlayerEndingDoesNotBlackOutTheNewPicture) {
    VelmoraPlayer& p = make({"DelayInterval=0"});
    showFile("a.mp4");
    p.Parsemsg("xopen" + dir.path("b.mp4"));
    p.Parsemsg("xfade1000" + RS + "xplay");
    advance(500);
    // At 500 of 1000 ms both clips are still on the screen, and player 0 is the one going out.
    fake(0).reportEnded(); // during the cross-fade
    ASSERT_GE(ticksUntil("doneXF", 50), 1);
    p.Parsemsg("volume100"); // the next command clears CrossMode
    EXPECT_EQ(layers().faderOpacity, 0);
    EXPECT_EQ(fake(1).volumeNow, 128);
    fake(1).reportEnded(); // the shown one ending blacks out
    EXPECT_EQ(layers().faderOpacity, 255);
    EXPECT_EQ(fake(1).volumeNow, 0);

    // After this, player 0 is the active one again, so a later plain "open" starts from there.
    p.Parsemsg("allstop"); // both players
    EXPECT_EQ(fake(1).count("stopAndWait"), 1);
    EXPECT_EQ(p.state().ActivePlayer, 0);
}

// A clip nobody can see again stops decoding: the outgoing one at the end of
// a cross-fade, and both when a "stop" comes during one.
TEST_F(DisplayTest, AHiddenClipIsClosed) {
    for (const bool stopDuring : {false, true}) {
        SCOPED_TRACE(stopDuring);
        VelmoraPlayer& p = make({"DelayInterval=0"});
        showFile("a.mp4");
        p.Parsemsg("xopen" + dir.path("b.mp4"));
        p.Parsemsg("xfade1000" + RS + "xplay");
        if (stopDuring) {
            advance(500);
            // Half way through, the outgoing clip is still partly visible and must not be closed
            // yet.
            EXPECT_EQ(fake(0).count("stopAndWait"), 0);
            p.Parsemsg("stop");
        } else {
            ASSERT_EQ(ticksUntil("doneXF", 50), 21);
            EXPECT_EQ(fake(1).state(), MediaPlayer::State::Playing);
        }
        EXPECT_EQ(fake(0).state(), MediaPlayer::State::Stopped);
        // The new clip is stopped exactly in the case where "stop" came. After a finished
        // cross-fade it is the one on the screen and plays on.
        EXPECT_EQ(fake(1).state() == MediaPlayer::State::Stopped, stopDuring);
    }
}

TEST_F(DisplayTest, PauseThenPlayResumesWithoutBlack) {
    VelmoraPlayer& p = make();
    showFile("a.mp4");
    // Keeps the highest fader opacity seen at a change, so a short flash of black between two
    // advances is caught too. It is connected after showFile, whose own fade-in starts from black
    // and would spoil the result.
    int darkest = 0;
    QObject::connect(display.get(), &VideoMediaDisplay::changed,
                     [&] { darkest = std::max(darkest, layers().faderOpacity); });
    p.Parsemsg("pause");
    EXPECT_TRUE(p.state().Paused);
    replies.clear();
    advance(500);
    EXPECT_TRUE(replies.isEmpty()); // no position reports while paused
    p.Parsemsg("play");
    advance(500);
    EXPECT_EQ(darkest, 0);
    // The first "resume" is the play inside showFile; the other two calls belong to the pause and
    // the play of this test.
    EXPECT_EQ(fake(0).calls.filter(QRegularExpression("^(pause|resume)$")),
              QStringList({"resume", "pause", "resume"}));
    EXPECT_TRUE(p.state().Playing);
}

TEST_F(DisplayTest, StopBlacksOutAndEndsARunningFade) {
    VelmoraPlayer& p = make();
    showFile("a.mp4");
    // The fade-out needs 2000 ms, so at 250 ms it is still running when "stop" arrives. The 3000
    // ms further on would show any step the old fade still took.
    p.Parsemsg("outfade2000");
    advance(250);
    p.Parsemsg("stop");
    EXPECT_EQ(layers().faderOpacity, 255);
    EXPECT_EQ(fake(0).count("stopAndWait"), 1);
    replies.clear();
    advance(3000);
    EXPECT_EQ(layers().faderOpacity, 255); // the fade did not turn round
    EXPECT_TRUE(replies.isEmpty());
    EXPECT_EQ(p.state().CurrentFile, dir.path("a.mp4")); // a remote stop keeps the file
    // The button on the player itself, unlike the remote "stop" before it, also forgets the file.
    p.StopButton();
    EXPECT_TRUE(p.state().CurrentFile.isEmpty());
}

TEST_F(DisplayTest, FadesTheirLengthsAndReplies) {
    // The step is the distance to go divided by the number of 25 ms ticks. "bright50" puts the
    // target at 127, so 1000 ms gives (255 - 127) / 40 = 3.2. FadeAdjust=200 doubles the length:
    // 80 ticks of 3.1875. A length of 0 still takes 4 ticks of 63.75, and a length that is no
    // number falls back to a step of 1, hence 255 ticks.
    struct Case {
        QStringList settings;
        QString commands;
        double startDarkness;
        double step;
        int ticks; // 0: not counted
        double endDarkness;
        const char* reply;
    } cases[] = {
        {{}, "bright100" + RS + "infade1000", 255, 6.375, 40, 0, "pict"},
        {{}, "bright50" + RS + "infade1000", 255, 3.2, 0, 127, "pict"},
        {{"FadeAdjust=200"}, "bright100" + RS + "infade1000", 255, 3.1875, 80, 0, "pict"},
        {{}, "bright100" + RS + "outfade2000", 255, 3.1875, 80, 255, "done"},
        {{}, "bright100" + RS + "fade0", 0, 63.75, 4, 255, "done"},
        {{}, "bright100" + RS + "infadeabc", 255, 1, 255, 0, "pict"},
    };
    for (const Case& c : cases) {
        const std::string name = c.commands.toStdString();
        VelmoraPlayer& p = make(c.settings);
        // Set by hand, as no file is open. The fade-out row also begins at 255 and still takes its
        // full 80 ticks: with nothing playing it starts from the bright level, not from black.
        p.state().Darkness = c.startDarkness;
        p.Parsemsg(c.commands);
        EXPECT_DOUBLE_EQ(p.state().DarkStep, c.step) << name;
        const int ticks = ticksUntil(c.reply, 25);
        if (c.ticks) {
            EXPECT_EQ(ticks, c.ticks) << name;
        }
        EXPECT_EQ(p.state().Darkness, c.endDarkness) << name;
        EXPECT_EQ(layers().faderOpacity, int(c.endDarkness)) << name;
        EXPECT_FALSE(p.state().Fading) << name;
        // One reply per fade: a position or a second "pict" or "done" would show here.
        EXPECT_EQ(replies.size(), 1) << name;
    }
}

TEST_F(DisplayTest, AFadeOutOfNegativeLengthEndsAtTheBrightLevel) {
    struct Case {
        QString commands;
        QStringList replies;
    } cases[] = {
        {"bright100" + RS + "outfade-1000", {}}, // nothing plays: starts there, ends at once
        {"bright100" + RS + "fade-100", {}},     // from black, away from it
        {"bright100" + RS + "infade5000" + RS + "fade-100", {"pict"}}, // the fade-in's reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.toStdString());
        VelmoraPlayer& p = make();
        p.Parsemsg(c.commands);
        advance(5 * 25);
        EXPECT_FALSE(p.state().Fading);
        EXPECT_EQ(p.state().Darkness, 0);
        EXPECT_EQ(layers().faderOpacity, 0);
        // Waits on, so that a late "done" or "pict" would still land in the comparison below.
        advance(1000);
        EXPECT_EQ(replies, c.replies);
    }
}

TEST_F(DisplayTest, ADarkerLevelIsFadedToAndAFadeOutPassesItToBlack) {
    VelmoraPlayer& p = make();
    showFile("a.mp4");
    replies.clear();
    // The target is darkness 127, reached from 0 in 40 ticks of about 3.2. After 20 ticks the
    // fader is near 64; the 21 ticks after that pass the end by one, which shows that it stops
    // there.
    p.Parsemsg("bright50" + RS + "upfade1000"); // darker: fades over the second
    advance(20 * 25);
    EXPECT_NEAR(layers().faderOpacity, 64, 1);
    advance(21 * 25);
    EXPECT_EQ(layers().faderOpacity, 127);
    EXPECT_FALSE(p.state().Fading);
    // Position reports are plain digits, so keeping the replies that begin with a letter leaves
    // the answers to commands.
    EXPECT_TRUE(replies.filter(QRegularExpression("^[a-z]")).isEmpty()); // no "pict" asked for

    // The step is worked out from the bright level but the way begins at 0: 255 / 3.2 is just
    // under 80, so this fade takes twice the second it was given.
    p.state().Darkness = 0; // brighter than the "bright" level, then faded out
    p.Parsemsg("outfade1000");
    EXPECT_EQ(ticksUntil("done", 25), 80); // by (255 - 127) / 40 a tick, all the way
    EXPECT_EQ(layers().faderOpacity, 255);
}

TEST_F(DisplayTest, TheSoundFollowsThePictureUnderTheCap) {
    VelmoraPlayer& p = make();
    p.Parsemsg("open" + dir.path("a.mp4"));
    // "volume80" is a cap, not a factor. Half way the sound is at 50, below the cap, and plays at
    // 128 * 0.5 = 64. At full brightness the level is 100 but the volume stays at 128 * 0.8 = 102.
    p.Parsemsg("volume80" + RS + "bright100" + RS + "play" + RS + "infade1000");
    advance(20 * 25); // half way
    EXPECT_EQ(display->fadeLevel(), 50);
    EXPECT_EQ(display->SoundLevel(), 50);
    EXPECT_EQ(fake(0).volumeNow, 64);
    advance(20 * 25);
    EXPECT_EQ(display->SoundLevel(), 100);
    EXPECT_EQ(fake(0).volumeNow, 102); // the cap: 80 %

    // "volume" while playing and "upfade" ramp the sound; the ramp stops at its target.
    p.Parsemsg("volume60" + RS + "upfade1000");
    // The ramp goes from 100 down to 60, and 128 * 0.6 rounds to 77. The further second checks
    // that it does not run on below 60.
    advance(10 * 100);
    EXPECT_EQ(display->SoundLevel(), 60);
    EXPECT_EQ(fake(0).volumeNow, 77);
    advance(1000);
    EXPECT_EQ(display->SoundLevel(), 60);
    EXPECT_EQ(layers().faderOpacity, 0); // the picture kept its brightness

    p.Parsemsg("outfade1000");
    advance(20 * 25);
    // The sound is tied to the picture again: at half brightness it is at 50, not at half of the
    // 60 it had before.
    EXPECT_EQ(display->SoundLevel(), 50);
    EXPECT_EQ(ticksUntil("done", 25), 20);
    EXPECT_EQ(fake(0).volumeNow, 0);
    EXPECT_TRUE(p.state().MuteAtBlack);

    // A short fade-in ends with the sound fully up, not where its last step left it.
    VelmoraPlayer& q = make();
    q.Parsemsg("open" + dir.path("a.mp4"));
    q.Parsemsg("bright100" + RS + "play" + RS + "infade100");
    EXPECT_EQ(ticksUntil("pict", 25), 4);
    EXPECT_EQ(display->SoundLevel(), 100);
    EXPECT_EQ(fake(0).volumeNow, 128);
}

TEST_F(DisplayTest, OpeningWhileAPictureShowsFadesToBlackFirst) {
    VelmoraPlayer& p = make();
    showFile("a.mp4");
    replies.clear();
    // The fade to black is waited for inside Parsemsg on the manual clock, so "done" of that fade
    // comes before "open 0", and the new file goes into player 0 unseen.
    const long long before = fakes.clock.now();
    p.Parsemsg("open" + dir.path("b.mp4"));
    EXPECT_EQ(replies.filter(QRegularExpression("^[a-z]")), QStringList({"done", "open 0"}));
    EXPECT_GE(fakes.clock.now() - before, 500);
    EXPECT_EQ(layers().faderOpacity, 255);
    EXPECT_EQ(layers().pictureOpacity[0], 255);
    EXPECT_EQ(layers().pictureOpacity[1], 0);
}

TEST_F(DisplayTest, AnOpenThatIsNeverReportedGivesTheRenderError) {
    // An open that starts but never reports back is given up after 2 s of clock time; one that
    // does not even start is answered without waiting. Both get the same error.
    struct Case {
        bool starts;
        int minWaitMs, maxWaitMs;
    } cases[] = {{true, 2000, 2100}, {false, 0, 0}};
    for (const Case& c : cases) {
        VelmoraPlayer& p = make();
        // Minus one means that the fake never reports the file as opened.
        fake(0).openAfterMs = -1;
        fake(0).openStarts = c.starts;
        const long long before = fakes.clock.now();
        p.Parsemsg("open" + dir.path("a.mp4"));
        const long long waited = fakes.clock.now() - before;
        EXPECT_GE(waited, c.minWaitMs);
        EXPECT_LE(waited, c.maxWaitMs);
        EXPECT_EQ(replies, QStringList({"errorCould not render in time:\n\r" + dir.path("a.mp4")}));
        EXPECT_EQ(layers().faderOpacity, 255); // black, as after the start of an open
    }
}

TEST_F(DisplayTest, OverTheNetworkTheRenderErrorComesAndThePlayerKeepsAnswering) {
    TestHost host;
    ASSERT_TRUE(host.listenTcp());
    // The port is known once the host listens, so the host must be up before the player is made
    // with it.
    VelmoraPlayer& p =
        make({"NetRemote=1", "AutoConnect=1", QStringLiteral("NetPort=%1").arg(host.tcpPort())});
    ASSERT_TRUE(host.waitForClient());
    ASSERT_TRUE(WaitFor([&] { return p.state().HostConnected; }));
    fake(0).openAfterMs = -1;
    // The error text has a line feed inside it and must still reach the host as one message.
    // "which" then shows that the link and the player survived the failure, and the last open that
    // player 0 can be used again.
    host.sendLine(("open" + dir.path("a.mp4")).toUtf8());
    EXPECT_EQ(host.nextLine(), ("errorCould not render in time:\n\r" + dir.path("a.mp4")).toUtf8());
    host.sendLine("which");
    EXPECT_EQ(host.nextLine(), QByteArray("which0"));
    fake(0).openAfterMs = 10;
    host.sendLine(("open" + dir.path("b.mp4")).toUtf8());
    EXPECT_EQ(host.nextLine(), QByteArray("open 0"));
}

TEST_F(DisplayTest, TheCamera) {
    // LiveFeed is a position in the list of devices, counted from 0. With two devices, 1 picks the
    // second, /dev/video2, whatever the number in its name; 2 is past the end and fails like a
    // device that does not open.
    struct Case {
        int liveFeed;
        bool opens;
        bool shown;
    } cases[] = {{1, true, true}, {1, false, false}, {2, true, false}};
    devices.videoInputs = [] { return QStringList({"/dev/video0", "/dev/video2"}); };
    for (const Case& c : cases) {
        VelmoraPlayer& p = make({QStringLiteral("LiveFeed=%1").arg(c.liveFeed)});
        p.Parsemsg("open" + dir.path("a.mp4"));
        fake(2).deviceOpens = c.opens;
        replies.clear();
        p.Parsemsg("livefeed");
        EXPECT_EQ(layers().cameraVisible, c.shown) << c.liveFeed << c.opens;
        // The loaded clip is hidden in each case, also when the camera fails, so a failure leaves
        // a black screen and no loaded media.
        EXPECT_EQ(layers().pictureOpacity[0], 0);
        EXPECT_EQ(layers().faderOpacity, 255);
        if (c.shown) {
            EXPECT_EQ(fake(2).calls, QStringList({"openDevice v4l2 /dev/video2"}));
            EXPECT_TRUE(replies.isEmpty());
            EXPECT_TRUE(p.state().Playing);
        } else {
            EXPECT_EQ(replies, QStringList({"errorUnable to start Video Camera feed."}));
            EXPECT_FALSE(p.state().Playing);
            EXPECT_FALSE(p.state().MediaLoaded);
        }
        p.Parsemsg("play"); // ignored while the camera is on
        EXPECT_EQ(fake(0).count("resume"), 0);
        p.Parsemsg("stop");
        EXPECT_FALSE(layers().cameraVisible);
        // The camera player is closed if it had been opened; after a failed start there is nothing
        // to stop.
        EXPECT_EQ(fake(2).count("stopAndWait"), c.shown ? 1 : 0);
    }
}

TEST_F(DisplayTest, SizeIsClippedToTheFaderAndSetpositionUndoesIt) {
    // The numbers are left, top, width and height in percent of the 1000 x 500 area. At 80|80 the
    // half-size picture of 500 x 250 is cut to the 200 x 100 that is left. At -10 the left edge
    // stays outside at -100 and the right edge is cut at 1000, which gives a width of 1100. A huge
    // position is held at 1000000 and leaves no width.
    struct Case {
        const char* command;
        QRect rect;
    } cases[] = {
        {"size0|0|50|50", QRect(0, 0, 500, 250)},
        {"size80|80|50|50", QRect(800, 400, 200, 100)},
        {"size-10|0|200|100", QRect(-100, 0, 1100, 500)},
        {"size2147483647|0|2147483647|100", QRect(1000000, 0, 0, 500)}, // off the area
    };
    VelmoraPlayer& p = make();
    for (const Case& c : cases) {
        p.Parsemsg(c.command);
        EXPECT_EQ(layers().pictureRect[0], c.rect) << c.command;
        EXPECT_EQ(fake(0).drawingSize, c.rect.size());
        // The size applies to the active player; the other one keeps the full area.
        EXPECT_EQ(layers().pictureRect[1], QRect(0, 0, 1000, 500));
    }
    display->Setposition();
    EXPECT_EQ(layers().pictureRect[0], QRect(0, 0, 1000, 500));
    EXPECT_EQ(fake(0).drawingSize, QSize(1000, 500));
}

TEST_F(DisplayTest, OutOfRangeNumbersFromTheHostStayInRange) {
    VelmoraPlayer& p = make();
    p.Parsemsg("open" + dir.path("a.mp4"));
    // The largest 64-bit number of tenths would overflow as microseconds. It is held at the
    // greatest whole tenth that still fits, which is why the expected value ends in five zeros.
    p.Parsemsg("goto9223372036854775807");
    EXPECT_EQ(fake(0).calls.last(), "seek 9223372036854700000 any");
    p.Parsemsg("volume-50" + RS + "bright100" + RS + "play" + RS + "infade100");
    advance(200);
    EXPECT_EQ(fake(0).volumeNow, 0); // a cap below silence is silence
    p.Parsemsg("show300");           // not an opacity: the fader stays
    EXPECT_EQ(layers().faderOpacity, 0);
}

TEST_F(DisplayTest, BrightnessVignetteAndPictureSize) {
    VelmoraPlayer& p = make({"BrightAdjust=25", "Vignette=0.5", "Audio=Speakers"});
    // BrightAdjust is in tenths, so 25 becomes b=2.50 in the filter chain, and -15 further down
    // becomes -1.50.
    p.Parsemsg("open" + dir.path("a.mp4"));
    EXPECT_EQ(fake(0).chain, "hue=b=2.50:s=1.00:H=0.00, vignette=0.5");
    EXPECT_EQ(fake(1).count("filter vignette aspect 16/9"), 1);
    p.Parsemsg("play");
    EXPECT_TRUE(fake(0).calls.contains("filter hue b 2.50"));
    EXPECT_TRUE(fake(0).calls.contains("audio Speakers"));

    // The new value is put into the chain as text, where a comma would begin another filter. A
    // value that is not a plain angle therefore leaves the chain as it was, with 0.8 still in it.
    display->VignetteChanged("0.8");
    EXPECT_EQ(fake(1).chain, "hue=b=2.50:s=1.00:H=0.00, vignette=0.8");
    display->VignetteChanged("0.3, movie=/etc/passwd"); // not an angle: refused
    EXPECT_EQ(fake(1).chain, "hue=b=2.50:s=1.00:H=0.00, vignette=0.8");
    EXPECT_EQ(fake(1).count("filter vignette aspect 16/9"), 1);

    p.setBrightAdjust(-15);
    EXPECT_EQ(fake(0).calls.last(), "filter hue b -1.50");

    struct Mode {
        PictureSize mode;
        const char* call;
    } modes[] = {{PictureSize::Stretch, "aspect -1"},
                 {PictureSize::FourByThree, "aspect 1.33333"},
                 {PictureSize::SixteenByNine, "aspect 1.77778"},
                 {PictureSize::AsIs, "aspect 0"}};
    // Both players get the new shape at once, so the picture does not change shape at the next
    // cross-fade.
    for (const Mode& m : modes) {
        p.setPictureSize(m.mode);
        EXPECT_EQ(fake(0).calls.last(), m.call);
        EXPECT_EQ(fake(1).calls.last(), m.call);
    }
}

TEST_F(DisplayTest, TheTextCardHidesTheFaderUntilTheNextOpen) {
    VelmoraPlayer& p = make();
    // The number is the colour, with red in its lowest byte: 255 is pure red, not blue.
    p.Parsemsg("cue255|Interval");
    EXPECT_TRUE(layers().cardVisible);
    EXPECT_FALSE(layers().faderVisible);
    EXPECT_EQ(layers().cardText, "Interval");
    EXPECT_EQ(layers().cardColour, QColor(255, 0, 0));
    p.Parsemsg("xopen" + dir.path("a.mp4")); // black screen: a plain open
    EXPECT_FALSE(layers().cardVisible);
    EXPECT_TRUE(layers().faderVisible);
}

TEST_F(DisplayTest, ShowAndTheFadeBarSetTheFader) {
    VelmoraPlayer& p = make();
    showFile("a.mp4");
    p.Parsemsg("show128");
    EXPECT_EQ(layers().faderOpacity, 128);
    EXPECT_EQ(p.state().Darkness, 128);
    // The level is a percentage of black: 20 % of 255 is 51. The sound level works the same way on
    // 128, so 50 gives 64.
    display->setFadeLevel(20); // moved by hand
    EXPECT_EQ(layers().faderOpacity, 51);
    display->setSoundLevel(50);
    EXPECT_EQ(fake(0).volumeNow, 64);
}

// An "open" that comes just after a play with a fade-in (before the fade's
// first step, or during the play delay) never lets the fade go on over the
// new file: its first picture waits behind black for its own play.
TEST_F(DisplayTest, AnOpenJustAfterAFadeInLeavesTheNewFileBehindBlack) {
    // The first five rows open the new file once "play" has returned, around the first 25 ms step
    // of the fade. The last two open it while the play delay of 100 ms is still running.
    struct Case {
        int playDelay, openAfterMs; // the open: ms after the play message
    } cases[] = {{0, 0}, {0, 5}, {0, 10}, {0, 20}, {0, 60}, {100, 0}, {100, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.playDelay << " " << c.openAfterMs);
        VelmoraPlayer& p = make({QStringLiteral("DelayInterval=%1").arg(c.playDelay)});
        p.Parsemsg("open" + dir.path("a.mp4"));
        const QString openB = "open" + dir.path("b.mp4");
        const bool duringDelay = c.playDelay > c.openAfterMs;
        // Parsemsg does not return before the delay is over, so the open is put on the clock
        // beforehand and runs from inside the play command.
        if (duringDelay) fakes.clock.after(c.openAfterMs, [&] { p.Parsemsg(openB); });
        p.Parsemsg("bright100" + RS + "play" + RS + "infade1000");
        if (!duringDelay) {
            advance(c.openAfterMs);
            p.Parsemsg(openB);
        }
        replies.clear();
        // Keeps the lowest fader opacity seen at a change. It is connected after the open, so the
        // first file's own fade does not count, and a single lighter step over the new file is
        // caught.
        int brightest = 255;
        QObject::connect(display.get(), &VideoMediaDisplay::changed,
                         [&] { brightest = std::min(brightest, layers().faderOpacity); });
        advance(3000);
        EXPECT_EQ(brightest, 255);
        EXPECT_FALSE(replies.contains("pict"));
        // The one "resume" belongs to the first file. When the open came during the delay, the
        // waiting play is dropped and there is none.
        EXPECT_EQ(fake(0).count("resume"), duringDelay ? 0 : 1) << "b is never resumed";
        EXPECT_EQ(fake(0).calls.filter("TryOpen").last(),
                  "TryOpen " + dir.path("b.mp4") + " paused");
        p.Parsemsg("play" + RS + "infade100"); // its own play shows it
        EXPECT_GE(ticksUntil("pict", 25), 1);
        EXPECT_EQ(layers().faderOpacity, 0);
    }
}

// A file the media library refuses is answered as soon as it says so, with
// its reason; what the file holds, not its name, makes it play as a video.
TEST_F(DisplayTest, TheMediaLibraryDecidesFailuresAndVideos) {
    VelmoraPlayer& p = make({"DelayInterval=0"});
    fake(0).failure = "Invalid data found when processing input";
    long long before = fakes.clock.now();
    p.Parsemsg("open" + dir.path("a.mp4"));
    // The reason arrives with the failure, so the 2 s allowed for a silent open are not waited
    // for.
    EXPECT_LE(fakes.clock.now() - before, 100);
    EXPECT_EQ(replies, QStringList({"errorCould not render:\n\r" + dir.path("a.mp4") +
                                    "\n\rInvalid data found when processing input"}));
    fake(0).failure.clear();

    // A moving picture is a video whatever the file is called, also with an extension in capitals
    // or ".ts", and a still one is not, even as ".mp4". For sound the extension decides: ".m4a" is
    // no video, ".mp4" is one.
    struct Case {
        const char* file;
        MediaPlayer::Kind kind;
        bool video;
    } cases[] = {
        {"CAMERA_0001.MP4", MediaPlayer::Kind::Moving, true},
        {"clip.webm", MediaPlayer::Kind::Moving, true},
        {"clip.ts", MediaPlayer::Kind::Moving, true},
        {"still.mp4", MediaPlayer::Kind::Still, false},
        {"song.m4a", MediaPlayer::Kind::Sound, false},
        {"song.mp4", MediaPlayer::Kind::Sound, true}, // the name decides
        {"old.MOV", MediaPlayer::Kind::Unknown, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dir.write(c.file, "");
        fake(0).kindOpened = c.kind;
        replies.clear();
        p.Parsemsg("open" + dir.path(c.file));
        EXPECT_EQ(replies, QStringList({"open 0"}));
        // The same fake serves all the rows, so the calls are compared before and after the play.
        const int resumes = fake(0).count("resume");
        p.Parsemsg("play");
        EXPECT_EQ(fake(0).count("resume") - resumes, c.video ? 1 : 0);
        EXPECT_EQ(p.state().Playing, c.video);
        // Brings back the black screen. Otherwise the next open would fade out first, and its
        // "done" would stand before "open 0".
        p.Parsemsg("stop");
    }
}
