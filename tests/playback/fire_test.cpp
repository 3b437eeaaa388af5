// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

using namespace audio;
using namespace Colours;

class FireTest : public PlaybackTest {};

TEST_F(FireTest, SoundStartsOnTheFrameOfGoAtItsStartTime) {
    load({{{Col::File, indexWav("a.wav", 3)}, {Col::StartTime, "1"}}});
    select(0);
    run(100);
    const long long go = frameAt(double(timers.now()));
    pb->btnPlayClick();
    run(200);
    EXPECT_EQ(firstSound(0), go);
    EXPECT_EQ(FrameOf(left(go)), 44100); // the start point
    EXPECT_EQ(FrameOf(left(go + 1000)), 44100 + 1000);
    EXPECT_EQ(colourOf(0), Lime);
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(view.caption, "&Play\r\n#1");
}

TEST_F(FireTest, ANewNormalCueCutsTheOldOneWhenSelected) {
    load({{{Col::File, constWav("a.wav", 5)}}, {{Col::File, indexWav("b.wav", 5)}}});
    select(0);
    pb->btnPlayClick();
    run(500);
    select(1); // cuts cue 1
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(colourOf(0), SkyBlue);
    run(300);
    EXPECT_EQ(peak(600, 800), 0.0f);
    const double go = double(timers.now());
    pb->btnPlayClick();
    run(300);
    EXPECT_EQ(sourceFrameAt(go + 100), frameAt(100)); // from its start
    EXPECT_EQ(pb->st.NormalRow, 1);
}

TEST_F(FireTest, FiringASoundingCueAgainDoesNotRestartIt) {
    load({{{Col::File, indexWav("a.wav", 3)}, {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    pb->CuelistDblClick();
    run(300);
    EXPECT_EQ(sourceFrameAt(500), frameAt(500));
}

TEST_F(FireTest, FadeInSlidesFromTheStartLevelsToTheSecondLevels) {
    load({{{Col::File, constWav("a.wav", 3, 1.0f)},
           {Col::LevelL, "0"},
           {Col::LevelR, "0"},
           {Col::FadeIn, "10"},
           {Col::Level2L, "50"},
           {Col::Level2R, "50"}}});
    select(0);
    pb->btnPlayClick();
    run(1500);
    EXPECT_NEAR(left(frameAt(10)), 0.005f, 0.002f);
    EXPECT_NEAR(left(frameAt(500)), 0.25f, 0.002f);
    EXPECT_NEAR(left(frameAt(1200)), 0.5f, 1e-6f);
    EXPECT_EQ(view.enabled[PlaybackView::Button::Pause], true); // back after the fade
}

TEST_F(FireTest, PlayFailuresAreNoticesAndNoBox) {
    load({{{Col::File, dir.path("missing.wav")}},
          {{Col::File, constWav("a.wav", 1)}, {Col::StartTime, "5"}, {Col::StopTime, "1"}}});
    select(0);
    EXPECT_EQ(dialogs.noticeTitles(), QStringList{"Missing Sound File"});
    EXPECT_FALSE(view.enabled[PlaybackView::Button::Play]);
    select(1);
    pb->btnPlayClick();
    EXPECT_EQ(dialogs.noticeTitles().last(), "Cue Start time error");
    EXPECT_FALSE(playing(1));
    EXPECT_TRUE(dialogs.messages.empty());
}

// A GO on a cue that cannot play (its file is gone): the Playing panel says
// so until the next GO, and the list goes on as the cue's advance would have
// had it played and ended at once; so the next GO, or an auto play after it,
// plays the next cue.
TEST_F(FireTest, AGoThatCannotPlayItsCueLetsTheListGoOn) {
    struct Case {
        const char* advance;
        const char* nextAutoPlays;
        int selectedAfter;
        bool nextPlaysAtOnce;
    } cases[] = {
        {"0", "0", 0, false}, // holds the list: the operator moves on
        {"2", "0", 1, false}, // at start
        {"1", "0", 1, false}, // at end
        {"1", "1", 1, true},  // at end, the next one auto plays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.advance) + " auto " + c.nextAutoPlays);
        load({{{Col::File, dir.path("gone.wav")}, {Col::Advance, c.advance}},
              {{Col::File, constWav("b.wav", 1)}, {Col::AutoPlay, c.nextAutoPlays}}});
        select(0);
        dialogs.notices.clear();
        pb->playKey("space bar");
        ASSERT_EQ(dialogs.noticeTitles(), QStringList{"Missing Sound File"});
        EXPECT_TRUE(dialogs.notices[0].text.startsWith("Cue 1 cannot play"));
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(pb->st.SelRow, c.selectedAfter);
        EXPECT_EQ(playing(1), c.nextPlaysAtOnce);
        const auto failed = [&] {
            for (const PlayingCue& p : pb->playingCues())
                if (p.kind == PlayingCue::Kind::Failed) return p.row + 1;
            return 0;
        };
        EXPECT_EQ(failed(), 1);
        EXPECT_EQ(playingLine(pb->playingCues()[0], "intro").description,
                  "intro (failed: Missing Sound File)");
        if (c.selectedAfter == 1 && !c.nextPlaysAtOnce) {
            pb->playKey("space bar");
            EXPECT_TRUE(playing(1));
            EXPECT_EQ(failed(), 0) << "a new GO clears the failure";
        }
        pb->btnStopAllClick();
        run(100);
        EXPECT_EQ(failed(), 0);
    }
}

TEST_F(FireTest, WaitCueWaitsItsFadeInTimeThenMovesOn) {
    load({{{Col::File, "0"}, {Col::FadeIn, "25"}}, {{Col::File, constWav("a.wav", 1)}}});
    select(0);
    pb->btnPlayClick();
    EXPECT_DOUBLE_EQ(pb->rowAudio(0).CueLength, 2.5);
    EXPECT_EQ(colourOf(0), Lime);
    run(1000);
    EXPECT_EQ(view.cells[0], "00:01");
    run(1400);
    EXPECT_EQ(pb->st.SelRow, 0);
    run(200);
    EXPECT_EQ(pb->st.SelRow, 1);
    EXPECT_EQ(colourOf(0), WaitOrange);
    EXPECT_FALSE(playing(0));
}

// Fade Out, Play to zero and the extended curve: where the level is after
// the fade's time.
TEST_F(FireTest, FadeOutControlCuesFadeTheirTarget) {
    struct Case {
        const char* name;
        int curve;
        CueFields control;
        double halfMs, endMs; // half level (linear) or 1/20 (extended), and silence
    } cases[] = {
        {"fade out, FadeDur", 0, {{Col::File, "1"}, {Col::Action, "3"}}, 500, 1000},
        {"play to zero",
         0,
         {{Col::File, "1"}, {Col::Level2L, "0"}, {Col::Level2R, "0"}, {Col::FadeOut, "20"}},
         1000,
         2000},
        {"extended", 2, {{Col::File, "1"}, {Col::Action, "3"}}, 700, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        pb->setVolumeCurve(c.curve);
        load({{{Col::File, constWav("a.wav", 6, 1.0f)}, {Col::CueType, "2"}}, c.control});
        pb->options.FadeDur = 10;
        select(0);
        pb->btnPlayClick();
        run(200);
        select(1);
        const double t0 = double(heard.size() / 2) / 44.1;
        pb->btnPlayClick();
        run(2500);
        const float half = c.curve == 2 ? 0.05f : 0.5f;
        EXPECT_NEAR(left(frameAt(t0 + c.halfMs)), half, 0.01f);
        EXPECT_GT(left(frameAt(t0 + c.endMs - 30)), 0.0f);
        EXPECT_EQ(peak(t0 + c.endMs + 20, t0 + 2400), 0.0f);
        EXPECT_FALSE(playing(0));
        EXPECT_EQ(colourOf(0), Blue);
        pb->btnStopAllClick();
    }
}

TEST_F(FireTest, FKeyPlaysItsCueAndLeavesTheSelection) {
    load({{{Col::File, constWav("a.wav", 2)}},
          {{Col::File, constWav("b.wav", 2)}, {Col::CueType, "1"}, {Col::TriggerKey, "5"}}});
    select(0);
    pb->PlayFkey(5);
    run(100);
    EXPECT_TRUE(playing(1));
    EXPECT_EQ(pb->st.BackgroundRow, 1);
    EXPECT_EQ(pb->st.SelRow, 0);
    EXPECT_EQ(view.selected, 0);
    EXPECT_GT(peak(20, 100), 0.4f);
}

TEST_F(FireTest, PauseCueOnAPausedTargetResumesItAndAppliesItsLevel) {
    load({{{Col::File, constWav("a.wav", 5, 1.0f)}, {Col::CueType, "2"}},
          {{Col::File, "1"}, {Col::Action, "1"}},
          {{Col::File, "1"},
           {Col::Action, "1"},
           {Col::Level2L, "50"},
           {Col::Level2R, "50"},
           {Col::FadeIn, "0"}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    select(1);
    pb->btnPlayClick(); // pauses
    run(300);
    EXPECT_EQ(peak(400, 600), 0.0f);
    EXPECT_EQ(colourOf(0), Green);
    select(2);
    pb->btnPlayClick(); // already paused: resumes, then fades to 50
    run(300);
    EXPECT_NEAR(left(frameAt(800)), 0.5f, 1e-6f);
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(colourOf(2), Blue); // the level was reached: the control row is done
}

TEST_F(FireTest, DeviceCuesSendAndMoveOn) {
    load({{{Col::File, "92.3c.7f"}, {Col::CueType, "6"}},
          {{Col::File, "/light/go 5"}, {Col::CueType, "9"}},
          {{Col::File, "play 12"}, {Col::CueType, "7"}, {Col::Advance, "1"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    ASSERT_EQ(midi.sent.size(), 1u);
    EXPECT_EQ(midi.sent[0], (std::array<int, 3>{0x91, 0x3C, 0x7F}));
    EXPECT_EQ(pb->st.SelRow, 1);
    pb->btnPlayClick();
    EXPECT_EQ(osc.sent, QStringList{"/light go 5"});
    EXPECT_EQ(pb->st.SelRow, 2);
    // The lighting cue waits for "done" before it moves on.
    lighting.onSend = [this] {
        timers.setPump([this](int ms) {
            run(ms);
            if (timers.now() >= 3000) pb->lightingDone();
        });
    };
    pb->btnPlayClick();
    EXPECT_EQ(lighting.sent, QStringList{"play 12"});
    EXPECT_GE(timers.now(), 3000);
    EXPECT_EQ(pb->st.SelRow, 3);
}

// An MSC cue sends its system exclusive message; the short cue after it sends
// its own short message again, not the MSC bytes.
TEST_F(FireTest, AnMscCueSendsItsSysexAndTheNextShortCueItsShortMessage) {
    load({{{Col::File, "msc go 5.1 2"}, {Col::CueType, "6"}},
          {{Col::File, "92.3c.7f"}, {Col::CueType, "6"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    ASSERT_EQ(midi.sysex.size(), 1u);
    EXPECT_EQ(midi.sysex[0], (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x01, '5', '.',
                                                   '1', 0x00, '2', 0xF7}));
    EXPECT_TRUE(midi.sent.empty());
    EXPECT_EQ(pb->st.SelRow, 1);
    pb->btnPlayClick();
    EXPECT_EQ(midi.sysex.size(), 1u);
    ASSERT_EQ(midi.sent.size(), 1u);
    EXPECT_EQ(midi.sent[0], (std::array<int, 3>{0x91, 0x3C, 0x7F}));
}

// An OSC cue in the typed form sends its messages; one that cannot be sent
// (it was written by hand into the show) sends nothing. Both move on.
TEST_F(FireTest, TypedOscCuesSendTheirMessagesOrNothing) {
    load({{{Col::File, "/ch/01/mix/fader ,f 0.75; /ch/01/mix/on ,i 1"}, {Col::CueType, "9"}},
          {{Col::File, "/ch/01/mix/fader ,f loud"}, {Col::CueType, "9"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    EXPECT_EQ(osc.sent, QStringList({"/ch/01/mix/fader f 0.750000", "/ch/01/mix/on i 1"}));
    EXPECT_EQ(pb->st.SelRow, 1);
    pb->btnPlayClick();
    EXPECT_EQ(osc.sent.size(), 2);
    EXPECT_EQ(pb->st.SelRow, 2);
}

// A stop time before the start time is never reached: the cue plays from its
// start to the end of its file and ends there, and "Adv at End" moves on.
TEST_F(FireTest, AStopTimeBeforeTheStartTimeEndsTheCueAtTheEndOfItsFile) {
    load({{{Col::File, indexWav("a.wav", 4)},
           {Col::StartTime, "3"},
           {Col::StopTime, "1"},
           {Col::Advance, "1"}},
          {{Col::File, constWav("b.wav", 1)}, {Col::AutoPlay, "1"}}});
    select(0);
    EXPECT_EQ(view.cueTime, "00:01");
    pb->btnPlayClick();
    run(1500);
    EXPECT_EQ(sourceFrameAt(500), 3 * 44100 + frameAt(500));
    EXPECT_EQ(view.timeOf("colour 0 f0caa6"), 1000);
    EXPECT_EQ(view.timeOf("select 1"), 1100);
    EXPECT_TRUE(playing(1));
    EXPECT_TRUE(dialogs.messages.empty() && dialogs.notices.empty());
}

// GO again on the selected cue after it ended by itself, before the list
// prepares it again: it plays again from its start.
TEST_F(FireTest, GoAgainOnACueThatEndedPlaysItAgainFromItsStart) {
    for (const char* type : {"2", "0"}) {
        SCOPED_TRACE(type);
        load({{{Col::File, indexWav("a.wav", 0.5)}, {Col::CueType, type}},
              {{Col::File, constWav("b.wav", 1)}}});
        select(0);
        pb->btnPlayClick();
        run(550); // ended at 500; prepared again only 1.3 s later
        ASSERT_FALSE(playing(0));
        const double go = double(timers.now());
        pb->btnPlayClick();
        EXPECT_TRUE(playing(0));
        EXPECT_EQ(colourOf(0), Lime);
        run(200);
        EXPECT_EQ(sourceFrameAt(go + 100), frameAt(100));
        EXPECT_TRUE(dialogs.messages.empty() && dialogs.notices.empty())
            << dialogs.noticeTitles().join(", ").toStdString();
        pb->btnStopAllClick();
        run(100);
    }
}

// A cue by its row while another is selected (remote control): pause, resume
// where it was, fade over its fade time; each says whether it acted.
TEST_F(FireTest, OneCueIsPausedResumedAndFadedByItsRow) {
    load({{{Col::File, indexWav("a.wav", 5)}, {Col::CueType, "2"}, {Col::FadeTime, "5"}},
          {{Col::File, constWav("b.wav", 5)}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    select(1);
    EXPECT_FALSE(pb->resumeCue(0)) << "not paused";
    EXPECT_FALSE(pb->pauseCue(1)) << "not playing";
    EXPECT_TRUE(pb->pauseCue(0));
    const double paused = double(timers.now());
    run(500);
    EXPECT_EQ(peak(paused + 100, paused + 500), 0.0f);
    EXPECT_FALSE(pb->fadeCue(0)) << "paused, not playing";
    EXPECT_TRUE(pb->resumeCue(0));
    const double resumed = double(timers.now());
    run(300);
    EXPECT_NEAR(double(sourceFrameAt(resumed + 200) - sourceFrameAt(paused - 50)),
                double(frameAt(250)), 441.0)
        << "goes on from where it stood";
    EXPECT_TRUE(pb->fadeCue(0));
    run(1000);
    EXPECT_EQ(peak(double(timers.now()) - 300, double(timers.now())), 0.0f) << "faded in 0.5 s";
    EXPECT_EQ(pb->st.SelRow, 1);
}
