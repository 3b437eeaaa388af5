// SPDX-License-Identifier: GPL-3.0-or-later
// Video cues on the playback engine: preparing, firing, holding at time
// points and the players' replies, with the sends recorded.
#include "playback/playbackfixture.h"
#include "tavrel/control/videocontrol.h"

namespace {

// Separates the commands inside one firing message. The openings recorded in these tests are
// single commands without it, so a send that contains it is a firing.
const QString Sep(QChar(0x1E));
QString joined(const QStringList& parts) {
    return parts.join(Sep);
}

// The players: every send is recorded as "main: text", "slave: text" or
// "net5: text"; each player answers "open" at once, as velmora does.
struct RecordingSends : VideoSends {
    QStringList sent;
    // Decides where SendMsg goes. The code under test switches it through setSlaveCue, so a slave
    // cue recorded as "main" means the switch was not made before the send.
    bool slaveCue = false;
    // One flag answers all three link questions, so clearing it takes the main, slave and network
    // players away together.
    bool linked = true;
    // May be empty, in which case players stay silent. It runs inside the send itself, so a reply
    // reaches the control before the sending call returns.
    std::function<void(const QString& to, const QString& msg)> answer;
    void record(const QString& to, const QString& msg) {
        // Recorded before the answer runs, so that anything sent in reaction to the reply comes
        // later in the list.
        sent << to + ": " + msg;
        if (answer) answer(to, msg);
    }
    void SendMsg(const QString& m) override { record(slaveCue ? "slave" : "main", m); }
    void SendHostMsg(const QString& m) override { record("main", m); }
    void SendSlaveMsg(const QString& m) override { record("slave", m); }
    // Bit n-1 of the mask stands for player n: mask 5 is 1 + 4, players 1 and 3, and is recorded
    // as "net5".
    void SendNetVideo(const QString& m, int mask) override {
        record("net" + QString::number(mask), m);
    }
    void setSlaveCue(bool slave) override { slaveCue = slave; }
    bool MainLinked() const override { return linked; }
    bool SlaveLinked() const override { return linked; }
    int NetConnected(int) const override { return linked; }
};

using Button = PlaybackView::Button;

class VideoCueTest : public PlaybackTest {
protected:
    VideoCueTest() {
        PlaybackLinks links{&midi, &lighting, &osc, &power, &video};
        // The engine is given a pointer to the control here, and attach gives the control the
        // engine in return. Both directions are needed before a cue is selected.
        pb = std::make_unique<PlaybackEngine>(*engine, *channels, data, view, timers, links);
        video.attach(pb.get());
        sends.answer = [this](const QString& to, const QString& msg) {
            // Only openings are answered. "xopen" needs its own test because it does not start
            // with "open"; "goto", "play" and the rest get no reply.
            if (!msg.startsWith("open") && !msg.startsWith("xopen")) return;
            if (to == "main") video.HandlePlayerResponse("open 0");
            if (to == "slave") video.HandleSlaveResponse("open 0");
            // Answers once for each player in the mask. For "net5" the text after "net" is 5,
            // whose bits match n = 1 and n = 3.
            if (to.startsWith("net"))
                for (int n = 1; n <= 4; ++n)
                    if (to.mid(3).toInt() & (1 << (n - 1)))
                        video.HandleNetPlayerResponse("open", n);
        };
        // Both files have to exist on disk, since a cue for a main video that cannot be found is
        // refused when it is prepared.
        clip = dir.write("clip.mp4", "");
        picture = dir.write("still.png", "");
    }
    // A video cue of the given type (4 main, 5 slave, 8 network).
    CueFields cue(const QString& file, const QString& type = "4") {
        // These values come back in the expected sends: Level2L as "bright80", Level2R as
        // "volume70", and the four geometry columns as "size0|0|640|480".
        return {{Col::File, file},    {Col::CueType, type}, {Col::Level2L, "80"},
                {Col::Level2R, "70"}, {Col::VideoX, "0"},   {Col::VideoY, "0"},
                {Col::VideoW, "640"}, {Col::VideoH, "480"}};
    }
    // Works on its own copy of the cue; a column in the second argument replaces the one in the
    // first or is added to it.
    CueFields with(CueFields c, const CueFields& more) {
        for (const auto& [col, text] : more)
            c[col] = text;
        return c;
    }
    void fire(int row) {
        // Selecting prepares the cue and sends the opening; the Play click then sends the firing
        // message. Tests that check only the firing clear the list in between or look at the last
        // send.
        select(row);
        pb->btnPlayClick();
    }
    // The position a player reports, then one tick of its position timer.
    void reportMain(int tenths) {
        // Positions are in tenths of a second, so 683 means 68.3 s. The reply stores the position;
        // the tick that follows lets the control compare it with the time points.
        video.HandlePlayerResponse(QString::number(tenths));
        run(100);
    }
    bool told(const QString& text) {
        for (const DialogMessage& m : dialogs.notices)
            if (m.text == text) return true;
        return false;
    }

    // Declared before the control, which is constructed with a reference to it.
    RecordingSends sends;
    VideoControl video{sends, data, view, timers};
    QString clip, picture;
    const QString size = "size0|0|640|480";
};

} // namespace

TEST_F(VideoCueTest, PreparingOpensTheFileGoesToTheStartAndLoadsTheTimePoints) {
    // Marks a slot of the point array that holds no time point.
    const int None = VideoControl::NoPoint;
    struct Case {
        // The file, a semicolon, the start, then up to three time points. "clip;12,40" starts at
        // 12 and has the single point 40.
        QString text;
        // The complete list in order. A start of 0 needs no "goto", while "12,40" sends "goto12"
        // after the opening. The text "; 12" keeps 12 as its start but sends no "goto".
        QStringList sent;
        // A first point that is not a number, as in "0,soon", is loaded as 100 and does not refuse
        // the cue.
        std::array<int, 3> points;
        QString start;
    } cases[] = {
        {clip + ";0,30,60,90", {"main: open" + clip}, {30, 60, 90}, "0"},
        {clip + ";12,40", {"main: open" + clip, "main: goto12"}, {40, None, None}, "12"},
        {clip + "; 12", {"main: open" + clip}, {None, None, None}, "12"},
        {clip + ";0,soon", {"main: open" + clip}, {100, None, None}, "0"},
        {"live;0", {"main: livefeed"}, {None, None, None}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        sends.sent.clear();
        load({cue(c.text)});
        // Placed before the select, so that the points and the start checked below are those this
        // select loaded.
        video.reset();
        select(0);
        EXPECT_EQ(sends.sent, c.sent);
        EXPECT_EQ(video.main().Point, c.points);
        EXPECT_EQ(video.VideoStart, c.start);
        EXPECT_FALSE(pb->st.CueFault);
        EXPECT_TRUE(dialogs.notices.empty());
    }
    // Cross-fade cues open with "xopen"; the slave's points are its own.
    sends.sent.clear();
    load({with(cue(clip + ";0,50", "5"), {{Col::XFade, "1"}})});
    select(0);
    EXPECT_EQ(sends.sent, QStringList({"slave: xopen" + clip}));
    // The point is read from the slave's state; the main player's state has its own array.
    EXPECT_EQ(video.slave().Point[0], 50);
    EXPECT_TRUE(video.slave().Opened);

    // A network cue opens on the players of its mask and waits for all of them.
    sends.sent.clear();
    // The file is named without a folder, and the same name is sent to the players as it stands.
    load({with(cue("clip.mp4;12,40", "8"), {{Col::NetPorts, "5"}})});
    select(0);
    EXPECT_EQ(sends.sent, QStringList({"net5: openclip.mp4", "net5: goto12"}));
    // The sum of the mask bits of the players that answered: 1 for player 1 and 4 for player 3.
    EXPECT_EQ(video.NetOpenSum, 5);
    EXPECT_EQ(video.NetLoopPoint, 40);

    // Players that are not there are not waited for (twenty selects of such
    // a cue once held remote commands for twenty seconds); nor is a main
    // player that is gone (four seconds each).
    sends.answer = nullptr;
    // With no answers coming, a wait for "open" could end only by its time limit. The links
    // reported as down are what lets the select return early.
    sends.linked = false;
    // Time is read from the fixture's timers, so the difference shows how long the select waited
    // by that clock.
    long long before = timers.now();
    select(0);
    EXPECT_LT(timers.now() - before, 1000);
    load({cue(clip + ";0")});
    before = timers.now();
    select(0);
    EXPECT_LT(timers.now() - before, 1000);
}

TEST_F(VideoCueTest, ACueThatCannotPlayIsRefusedWithItsReason) {
    // The cases are a missing file, a start that is not a number, a last point that is not a
    // number after a valid one, and a line break in the file name. On a link read line by line,
    // the text after that break would pass for a command of its own.
    struct Case {
        QString text, message;
    } cases[] = {
        {dir.path("gone.mp4") + ";0", "Cue design problem. The Video file cannot be found!"},
        {clip + ";soon", "Cue design problem. The DVD track or Video cue is not numeric!"},
        {clip + ";0,30,later", "Cue design problem. There is a missing time value."},
        {clip + "\r\nclose;0", "Cue design problem. The cue text holds a control character."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Cleared for each case, because told() searches the whole list and would accept a message
        // left by an earlier one.
        dialogs.notices.clear();
        sends.sent.clear();
        load({cue(c.text)});
        select(0);
        EXPECT_TRUE(pb->st.CueFault);
        EXPECT_TRUE(told(c.message));
        // Play is pressed on the refused cue as well: the fault has to block the firing, not just
        // show a message.
        pb->btnPlayClick();
        // An opening may have gone out before the refusal, so only messages holding the separator
        // are looked for.
        EXPECT_TRUE(sends.sent.filter(Sep).isEmpty()) << sends.sent.join(" | ").toStdString();
    }
    // With the cue editor open nothing is opened and nothing waited for.
    sends.sent.clear();
    load({cue(clip + ";0")});
    pb->st.EditorOpen = true;
    const long long before = timers.now();
    select(0);
    EXPECT_TRUE(sends.sent.isEmpty());
    // Exact equality is possible because this clock moves only when something waits or runs it on.
    EXPECT_EQ(timers.now(), before);
    // The cue counts as opened although no player was asked, so an open editor leaves no opening
    // pending.
    EXPECT_TRUE(video.main().Opened);
}

TEST_F(VideoCueTest, FiringSendsOneMessagePerCueJoinedByTheSeparator) {
    struct Case {
        // Also read by the loop below: a name starting with "picture" has the video's end reported
        // before the second row is fired.
        const char* name;
        // FadeIn is given in tenths of a second and sent in milliseconds: "5" becomes "infade500"
        // and "10" becomes "xfade1000".
        std::vector<CueFields> rows;
        std::vector<int> fired;
        // The order of the commands is part of the check. A cross-fade starts with "xfade", ends
        // with "xplay" and has no "infade"; a level-only cue sends volume before brightness and no
        // "play".
        QString last; // the last send
    } cases[] = {
        {"main video",
         {with(cue(clip + ";0"), {{Col::FadeIn, "5"}})},
         {0},
         "main: " + joined({"bright80", "volume70", size, "play", "infade500"})},
        {"looping main video",
         {with(cue(clip + ";0,50"), {{Col::Loop, "1"}})},
         {0},
         "main: " + joined({"bright80", "volume70", size, "play", "infade0", "loop50"})},
        {"cross-fade",
         {with(cue(clip + ";0"), {{Col::XFade, "1"}, {Col::FadeIn, "10"}})},
         {0},
         "main: " + joined({"xfade1000", "bright80", "volume70", size, "xplay"})},
        {"slave video",
         {cue(clip + ";0", "5")},
         {0},
         "slave: " + joined({"bright80", "volume70", size, "play", "infade0"})},
        {"network video on players 1 and 3, looping",
         {with(cue("clip.mp4;0,40", "8"), {{Col::NetPorts, "5"}, {Col::Loop, "1"}})},
         {0},
         "net5: " + joined({"bright80", "volume70", size, "play", "infade0", "loop40"})},
        {"level only, while the main video runs",
         {cue(clip + ";0"), with(cue("1"), {{Col::Level2L, "40"}, {Col::Level2R, "30"}})},
         {0, 1},
         "main: " + joined({"volume30", "bright40"})},
        {"picture after the video ended",
         {cue(clip + ";0"), cue(picture + ";0")},
         {0, 1},
         "main: " + joined({"bright80", size, "play", "infade0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.rows);
        video.reset();
        for (int row : c.fired) {
            // A picture is sent to play only after the main video has ended. Without this "done"
            // the last send would be the picture's opening, as the end of this test shows.
            if (row > 0 && QString(c.name).startsWith("picture"))
                video.HandlePlayerResponse("done");
            fire(row);
        }
        // Stops the test here, since last() must not be called on an empty list.
        ASSERT_FALSE(sends.sent.isEmpty());
        EXPECT_EQ(sends.sent.last(), c.last);
        // Lime is the colour of a fired row whose player has not yet reported "pict"; that reply
        // turns it green.
        EXPECT_EQ(colourOf(c.fired.back()), Colours::Lime);
        sends.sent.clear();
    }
    // A picture while the main video has not ended sends nothing.
    load({cue(clip + ";0"), cue(picture + ";0")});
    video.reset();
    fire(0);
    sends.sent.clear();
    fire(1);
    // The opening belongs to the select; the Play click added nothing to it.
    EXPECT_EQ(sends.sent, QStringList({"main: open" + picture}));
}

TEST_F(VideoCueTest, TimePointsHoldUntilResumedAndTheLastOneStops) {
    // The second row gives the end advance somewhere to go.
    load({with(cue(clip + ";0,30,60,90"), {{Col::Advance, "1"}}), {{Col::File, "0"}}});
    fire(0);
    EXPECT_TRUE(timers.active(VideoControl::MainTimer));
    sends.sent.clear();
    for (int point : {30, 60}) {
        SCOPED_TRACE(point);
        // One tenth before the point, 29 for the point 30, nothing may be sent yet.
        reportMain(point - 1);
        EXPECT_TRUE(sends.sent.isEmpty());
        // Reaching the point exactly is enough to pause; the position need not pass it.
        reportMain(point);
        EXPECT_EQ(sends.sent, QStringList({"main: pause"}));
        EXPECT_TRUE(video.main().Held);
        EXPECT_EQ(colourOf(0), Colours::Green);
        EXPECT_TRUE(view.enabled[Button::DvdResume]);
        reportMain(point + 5); // held: nothing more until resumed
        EXPECT_EQ(sends.sent.size(), 1);
        pb->dvdResume();
        EXPECT_EQ(sends.sent.last(), "main: play");
        EXPECT_FALSE(video.main().Held);
        EXPECT_NE(colourOf(0), TypeColours::Purple) << "the resumed row plays on";
        EXPECT_FALSE(view.enabled[Button::DvdResume]);
        sends.sent.clear();
    }
    // The third point is the last one loaded, so it ends the cue with "stop" and leaves nothing to
    // resume.
    reportMain(90);
    EXPECT_EQ(sends.sent, QStringList({"main: stop"}));
    EXPECT_FALSE(video.main().Held);
    EXPECT_EQ(colourOf(0), TypeColours::Purple);
    // The advance may come some time after the stop, so the clock is run on until the selection
    // moves, for 3000 ms at the longest.
    runUntil([&] { return pb->st.SelRow == 1; }, 3000);
    EXPECT_EQ(pb->st.SelRow, 1) << "Adv at End moves on after the last point";
}

TEST_F(VideoCueTest, AStartWithOnePointStopsThereAndALoopPassesItsPoint) {
    load({cue(clip + ";12,40")});
    fire(0);
    sends.sent.clear();
    // 12 is the start and 40 the only point, which makes it the last one as well: "stop" is sent
    // and not "pause".
    reportMain(40);
    EXPECT_EQ(sends.sent, QStringList({"main: stop"}));
    EXPECT_FALSE(video.main().Held);

    load({with(cue(clip + ";0,50"), {{Col::Loop, "1"}})});
    video.reset();
    fire(0);
    sends.sent.clear();
    // The loop point went to the player as "loop50" when the cue was fired, so the player jumps
    // back by itself. The position timer is not running for such a cue, and reaching 50 sends
    // nothing.
    reportMain(50);
    reportMain(3); // looped back
    EXPECT_TRUE(sends.sent.isEmpty());
    EXPECT_FALSE(video.main().Held);
    EXPECT_FALSE(timers.active(VideoControl::MainTimer));
}

TEST_F(VideoCueTest, PauseStopAndFadeCuesActOnTheRowTheyLoaded) {
    // Actions 1 to 4 are pause, play, fade out and stop. Rows 1 to 4 name no file; they act on the
    // video that row 0 started.
    load({cue(clip + ";0"), with(cue("1"), {{Col::Action, "1"}}),
          with(cue("1"), {{Col::Action, "2"}}),
          with(cue("1"), {{Col::Action, "3"}, {Col::FadeIn, "20"}}),
          with(cue("1"), {{Col::Action, "4"}})});
    fire(0);
    sends.sent.clear();
    fire(1);
    EXPECT_EQ(sends.sent, QStringList({"main: pause"}));
    EXPECT_TRUE(video.main().Held);
    // The row of the pause cue is kept here, not row 0 where the video was fired.
    EXPECT_EQ(video.main().ResumeRow, 1);
    fire(2);
    EXPECT_EQ(sends.sent.last(), "main: play");
    EXPECT_FALSE(video.main().Held);
    fire(3);
    // FadeIn serves as the fade-out time here: 20 tenths of a second are sent as 2000 ms.
    EXPECT_EQ(sends.sent.last(), "main: outfade2000");
    EXPECT_EQ(pb->timeCell(3), "") << "the countdown starts after its first second";
    run(1000);
    // Two seconds of fade less the one that has passed.
    EXPECT_EQ(pb->timeCell(3), "1");
    fire(4);
    EXPECT_EQ(sends.sent.last(), "main: stop");
    // The stop marks the row of the video as ended, not row 4 that sent it. Done is set as well,
    // without a "done" from the player.
    EXPECT_EQ(colourOf(0), TypeColours::Purple);
    EXPECT_TRUE(video.main().Done);
    EXPECT_FALSE(timers.active(VideoControl::MainTimer));
}

TEST_F(VideoCueTest, RepliesOfTheMainPlayerAreTestedInTheirOrder) {
    load({with(cue(clip + ";0"), {{Col::Advance, "1"}}), {{Col::File, "0"}}});
    fire(0);
    video.HandlePlayerResponse("pictXF"); // not "pict": the row stays lime
    EXPECT_EQ(colourOf(0), Colours::Lime);
    video.HandlePlayerResponse("pict");
    EXPECT_EQ(colourOf(0), Colours::Green);
    video.HandlePlayerResponse("1234");
    EXPECT_EQ(video.main().Pos, 1234);
    // None of these may change the position. "12\r34" in particular must be read neither as 12 nor
    // as 34.
    for (const char* ignored : {"12\r34", "soon", "OK", "debugging"})
        video.HandlePlayerResponse(ignored);
    EXPECT_EQ(video.main().Pos, 1234);
    EXPECT_FALSE(pb->st.CueFault);
    video.HandlePlayerResponse("doneXF"); // not "done": the video still runs
    EXPECT_FALSE(video.main().Done);
    EXPECT_EQ(pb->st.SelRow, 1) << "but its end advance runs";
    // "doneXF" has moved the selection to row 1. Going back to row 0 lets the advance caused by
    // "done" be seen separately.
    select(0);
    video.HandlePlayerResponse("done");
    EXPECT_TRUE(video.main().Done);
    EXPECT_EQ(colourOf(0), TypeColours::Purple);
    EXPECT_FALSE(timers.active(VideoControl::MainTimer));
    EXPECT_EQ(pb->st.SelRow, 1);

    select(0);
    video.HandlePlayerResponse("errorCould not render the file");
    EXPECT_TRUE(pb->st.CueFault);
    EXPECT_TRUE(dialogs.messages.empty()) << "a player's error is a notice: the show goes on";
    ASSERT_FALSE(dialogs.notices.empty());
    EXPECT_EQ(dialogs.notices.back().title, "Check Host Computer");
    // The text after the word "error" is passed on to the operator unchanged.
    EXPECT_EQ(dialogs.notices.back().text, "Host Player reports: Could not render the file");
}

TEST_F(VideoCueTest, SlaveAndNetworkRepliesKeepTheirOwnMarks) {
    load({cue(clip + ";0", "5"),
          with(cue("clip.mp4;0", "8"), {{Col::NetPorts, "5"}, {Col::Advance, "1"}}),
          {{Col::File, "0"}}});
    fire(0);
    video.HandleSlaveResponse("open and more");
    EXPECT_TRUE(video.slave().Opened);
    video.HandleSlaveResponse("77");
    EXPECT_EQ(video.slave().Pos, 77);
    EXPECT_EQ(video.main().Pos, 0);
    video.HandleSlaveResponse("done");
    EXPECT_TRUE(video.slave().Done);
    EXPECT_FALSE(video.main().Done);
    // An ended row goes back to the colour of its cue type: violet for the slave, purple for the
    // main video.
    EXPECT_EQ(colourOf(0), TypeColours::SlaveVideoViolet);

    fire(1);
    EXPECT_EQ(pb->st.SelRow, 1);
    // The line ending is left on this reply, which must still be recognised as "pict".
    video.HandleNetPlayerResponse("pict\r\n", 3);
    EXPECT_EQ(colourOf(1), Colours::Green);
    // The network cue advances on "pict", when the picture appears; no "done" has been reported at
    // this point.
    EXPECT_EQ(pb->st.SelRow, 2) << "Adv at End on the network cue's row moves on";
    video.HandleNetPlayerResponse("errorNo file", 3);
    EXPECT_EQ(dialogs.notices.back().text, "#3 Player reports: No file");
    EXPECT_FALSE(pb->st.CueFault) << "the cue selected now is not the network cue";
    // With the network cue selected again, the same error now refuses it; the notice itself
    // appeared in both cases.
    select(1);
    video.HandleNetPlayerResponse("errorNo file", 3);
    EXPECT_TRUE(pb->st.CueFault);
}

// What the Playing panel is given for the players: the video with its
// position in the file and the time to its next point (its time cell and the
// time label in mm:ss), held at a point, then a still with the time it has
// shown, until Stop All.
TEST_F(VideoCueTest, ThePlayersCuesAreListedAsPlayingWithTheirTimes) {
    // In tenths of a second: the start is 65.0 s and the points are 70.0 s and 90.0 s.
    load({cue(clip + ";650,700,900"), cue(picture + ";0")});
    select(0);
    EXPECT_EQ(view.cueTime, "01:05") << "the start, 65 s";
    fire(0);
    reportMain(683);
    EXPECT_EQ(pb->timeCell(0), "01:08");
    EXPECT_EQ(view.timeLeft, "01:08");
    auto cues = pb->playingCues();
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].row, 0);
    EXPECT_EQ(cues[0].kind, PlayingCue::Kind::Video);
    EXPECT_DOUBLE_EQ(cues[0].elapsed, 68.3);
    // Counted to the next point, not to the end of the file: 70.0 less 68.3 is 1.7 s.
    EXPECT_NEAR(cues[0].remaining(), 1.7, 1e-9);
    EXPECT_EQ(playingLine(cues[0], "Film").elapsed, "1:08");

    reportMain(700); // held at its first point
    cues = pb->playingCues();
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].state, PlayingCue::State::Paused);
    pb->dvdResume();
    reportMain(900);
    EXPECT_TRUE(pb->playingCues().empty()) << "stopped at its last point";

    // The stop at the last point is followed by the player's own "done", so that the picture in
    // row 1 is allowed to play.
    video.HandlePlayerResponse("done");
    fire(1);
    run(1500);
    cues = pb->playingCues();
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].row, 1);
    EXPECT_EQ(cues[0].kind, PlayingCue::Kind::Picture);
    EXPECT_NEAR(cues[0].elapsed, 1.5, 0.11);
    // A negative length means there is no known end, since a still stays until it is stopped.
    EXPECT_LT(cues[0].length, 0);
    pb->btnStopAllClick();
    EXPECT_TRUE(pb->playingCues().empty());
}
