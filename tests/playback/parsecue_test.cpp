// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"
#include "tavrel/playback/filekinds.h"

using namespace audio;

// Checks three things: how a file text is sorted into video, picture, sound or command, how a
// stepped TimerList fires its items, and how ParseCue turns a show row into the engine's state.
// The ParseCueTest cases write rows with load(), which fills every column they leave out with a
// default. They then call pb->ParseCue(row) directly, or go through select(), which moves the view
// and the engine together. Results are read back from pb->st, data, view and dialogs. Since pb->st
// is shared by the rows, each group of checks must follow the parse it belongs to.
TEST(FileKinds, ByExtension) {
    struct Case {
        const char* file;
        bool video, picture, sound, command;
    } cases[] = {
        {"show/intro.mp4", true, false, false, false},
        {"a.jpeg", false, true, false, false},
        {"rain.flac", false, false, true, false},
        {"12", false, false, false, true},       // a cue number
        {"12a", false, false, false, true},      // no extension: a command text
        {"go.mid", false, false, false, false},  // played, but neither list names it
        {"LOUD.WAV", false, false, true, false}, // extensions without regard to case
        {"Clip.Mp4", true, false, false, false},
        {"play 3.1", false, false, false, true},
        {"noext", false, false, false, true},
        {"clip.webm", true, false, false, false},
        {"clip.M4V", true, false, false, false},
        {"goto 5.m", false, false, false, true}, // part of ".mpg" is no extension
        {"fade 1.a", false, false, false, true},
    };
    // Each text is put to all four functions, so one that lands in two kinds fails just as one
    // that lands in none. The kinds are not exhaustive: "go.mid" expects false from all four.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(IsVideo(c.file), c.video);
        EXPECT_EQ(IsPicture(c.file), c.picture);
        EXPECT_EQ(IsSound(c.file), c.sound);
        EXPECT_EQ(IsCommand(c.file), c.command);
    }
}

TEST(TimerListStepped, FiresDueItemsInTimeOrderAndOnceItemsOnce) {
    TimerList t(TimerList::Clock::Stepped);
    QStringList fired;
    t.add("a", 100, false, [&] { fired << QString("a%1").arg(t.now()); });
    t.add("b", 250, true, [&] { fired << QString("b%1").arg(t.now()); });
    t.start("a");
    t.start("b");
    // One call covers several due times. Item a repeats at 100, 200 and 300, and b is due once at
    // 250, so it falls between the second and third a. The callbacks append now(), which shows
    // that the clock stands at each item's own due time while it fires, not already at 300.
    t.advance(300);
    EXPECT_EQ(fired, QStringList({"a100", "a200", "b250", "a300"}));
    EXPECT_FALSE(t.active("b"));
    // A wait inside a tick moves the clock; the outer step does not go back.
    t.add("c", 10, true, [&] { t.wait(500); });
    t.start("c");
    // The clock stands at 300, so c is due at 310 and the outer step aims for 320. The wait inside
    // the callback carries the clock from 310 to 810, and the outer step must leave it there.
    t.advance(20);
    EXPECT_EQ(t.now(), 810);
}

class ParseCueTest : public PlaybackTest {};

TEST_F(ParseCueTest, StopTimeZeroIsMeasuredOnceAndWrittenBack) {
    const QString f = constWav("tone.wav", 2.5);
    // StopTime is left at its default of "0", which makes ParseCue take the length from the file:
    // 2.5 s becomes "2.50" in the row.
    load({{{Col::File, f}}});
    pb->ParseCue(0);
    EXPECT_EQ(data.at(0, Col::StopTime), "2.50");
    EXPECT_DOUBLE_EQ(pb->st.StopTime, 2.5);
    const Handle first = pb->rowAudio(0).CueSource;
    EXPECT_NE(first, 0u);
    pb->ParseCue(0);
    EXPECT_EQ(pb->rowAudio(0).CueSource, first); // not loaded again for the length
}

TEST_F(ParseCueTest, InterpretsTheRow) {
    const QString f = constWav("x.wav", 1);
    // The comments beside the rows use cue numbers as a user types them, counted from 1, while
    // ParseCue() takes rows counted from 0.
    load({
        {{Col::File, "12"}},                                            // control cue on cue 12
        {{Col::File, "12a"}, {Col::CueType, "0"}},                      // a file name
        {{Col::File, f}, {Col::FadeTime, "-25"}, {Col::StopTime, "1"}}, // automatic fade
        {{Col::File, f},
         {Col::TimeTrigger, "-1"},
         {Col::TimeRefCue, "3"},
         {Col::TimeOffset, "30"},
         {Col::StopTime, "1"}},
        {{Col::File, f},
         {Col::StopTime, "1"},
         {Col::Power, "301"},
         {Col::Loop, "1"},
         {Col::Advance, "5"},
         {Col::Action, "5"},
         {Col::AutoPlay, "1"}},
        {{Col::File, "c0.3c.7f"}, {Col::CueType, "6"}}, // refused: no channel 0
        {{Col::File, "92.3c.7f"}, {Col::CueType, "6"}},
    });
    pb->ParseCue(0);
    EXPECT_TRUE(pb->st.ControlCue);
    // Cue numbers in a row count from 1 and the engine's rows from 0, so "12" becomes 11.
    // TimeRefCue "3" below becomes row 2 in the same way.
    EXPECT_EQ(pb->st.ControlTarget, 11);
    pb->ParseCue(1);
    EXPECT_FALSE(pb->st.ControlCue);
    pb->ParseCue(2);
    // FadeTime is in tenths of a second and its sign is a flag: "-25" gives 2500 ms and turns the
    // automatic fade on.
    EXPECT_EQ(pb->st.FadeMs, 2500);
    EXPECT_TRUE(pb->st.AutoFade);
    EXPECT_EQ(pb->st.TimeOffset, 9999999); // no time trigger: never fired by time
    pb->ParseCue(3);
    EXPECT_EQ(pb->st.TimeOffset, 30);
    EXPECT_EQ(pb->st.TimeRefRow, 2);
    pb->ParseCue(4);
    EXPECT_TRUE(pb->st.LoopCue && pb->st.WaitForEnd && pb->st.AutoPlayCue);
    EXPECT_EQ(pb->st.AdvanceCode, 5);
    // The power text is split after its first character: "301" is action 3 for address 01. The
    // address stays text, which keeps its leading zero.
    EXPECT_EQ(pb->st.NormalPower.action, QChar('3'));
    EXPECT_EQ(pb->st.NormalPower.address, "01");
    pb->ParseCue(5);
    EXPECT_FALSE(pb->st.MidiValid);
    EXPECT_TRUE(dialogs.messages.empty()) << "the show goes on: a notice, not a box";
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].title, "Midi Command problem");
    pb->ParseCue(6);
    EXPECT_TRUE(pb->st.MidiValid);
    // The channel digit of the status byte is stored one lower than it is written, so 92 becomes
    // 0x91. A written digit of 0, as in c0 above, has nothing below it and is refused.
    EXPECT_EQ(pb->st.MidiStatus, 0x91); // channel 1 is kept for remote control
}

TEST_F(ParseCueTest, SlidersShowTheLevelsOrThePlayingSound) {
    const QString f = constWav("x.wav", 3);
    load({{{Col::File, f}, {Col::LevelL, "50"}, {Col::LevelR, "100"}, {Col::StopTime, "3"}}});
    pb->ParseCue(0);
    EXPECT_EQ(view.left, 50);
    EXPECT_EQ(view.right, 100);
    // The pan value follows from the two levels: 50 on the left against 100 on the right gives 50.
    EXPECT_EQ(view.pan, 50);
    select(0);
    pb->btnPlayClick();
    // 50 ms is well inside the 3 s file, so the cue is still sounding when the row is parsed
    // again.
    run(50);
    pb->ParseCue(0); // while it plays: read back from the sound
    EXPECT_EQ(view.left, 50);
    EXPECT_EQ(view.right, 100);
}

TEST_F(ParseCueTest, RowsThatAreNotNumbersAreRefusedWithAMessage) {
    load({{{Col::File, "x.wav"}, {Col::LevelL, "loud"}}, {{Col::File, "1.5"}}});
    select(0);
    EXPECT_TRUE(pb->st.CueFault);
    select(1); // a control cue whose target is not a whole number
    EXPECT_TRUE(pb->st.CueFault);
    // Each select() adds one notice of its own, so two faulty rows give two entries in the order
    // they were selected.
    EXPECT_EQ(dialogs.noticeTitles(), QStringList({"Cue content problem", "Cue content problem"}));
    pb->btnPlayClick(); // refused: nothing happens
    EXPECT_FALSE(playing(1));
}

// Rows with odd values in every column are refused or play safely.
TEST_F(ParseCueTest, OddRowsNeverCrash) {
    const QString f = constWav("x.wav", 1);
    const std::vector<std::pair<int, QString>> odd = {
        {Col::File, ""},           {Col::File, "(((("},
        {Col::File, "-3"},         {Col::File, "99999999999"},
        {Col::LevelL, "-5"},       {Col::LevelR, "500"},
        {Col::Level2L, ""},        {Col::FadeIn, "99999999"},
        {Col::FadeTime, "-99999"}, {Col::CueType, "45"},
        {Col::CueType, ""},        {Col::CueType, "3"},
        {Col::CueType, "x"},       {Col::Advance, "77"},
        {Col::Action, "9"},        {Col::Power, "9"},
        {Col::Speakers, "-1"},     {Col::Card, "99"},
        {Col::TimeTrigger, "-1"},  {Col::TimeRefCue, "-5"},
        {Col::TimeOffset, "nan"},  {Col::StartTime, "1e308"},
        {Col::StartTime, "-4"},    {Col::StopTime, "1e308"},
        {Col::StopTime, "-7"},     {Col::Loop, "1"},
        {Col::Eq1, "400"},         {Col::Reverb2, "-1"},
        {Col::Stereo, "0"},        {Col::TriggerKey, "88"},
    };
    // Nothing is expected of the values themselves. The test passes when each row gets through
    // loading, selecting and all the buttons, and the trace names the column and text if a check
    // inside fails.
    for (const auto& [col, text] : odd) {
        SCOPED_TRACE(QString("%1 = %2").arg(col).arg(text).toStdString());
        // The ordinary file and cue type go in first, so that an odd value for either of these two
        // columns replaces it instead of being overwritten.
        CueFields row{{Col::File, f}, {Col::CueType, "2"}};
        row[col] = text;
        // The two rows after the odd one are control cues. The first has cue 1, the odd row
        // itself, as its target, so a bad value is also met from outside its own row.
        load({row, {{Col::File, "1"}, {Col::Action, "5"}}, {{Col::File, "0"}}});
        for (int r = 0; r < 3; ++r) {
            select(r);
            pb->btnPlayClick();
            run(100);
            pb->btnQFadeClick();
            pb->btnPauseClick();
            pb->btnNotClick();
            run(100);
        }
        // Stops whatever the three rows left running before the next round replaces the show under
        // the engine.
        pb->btnStopAllClick();
    }
}
