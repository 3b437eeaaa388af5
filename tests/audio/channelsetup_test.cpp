// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/dialogs.h"
#include "enginefixture.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/show/settings.h"
#include "testmedia.h"

#include <cmath>

using namespace audio;

namespace {
// Which inputs feed each output: "" silent, "0", "1", "01" both.
std::vector<std::string> routes(const std::vector<float>& m, int S, int M) {
    std::vector<std::string> r(static_cast<size_t>(M));
    // The matrix is stored output by output, so the gain from input i to output o sits at o * S +
    // i. Any nonzero gain counts as a route, whatever its size, and inputs are visited in rising
    // order, so a fold of both reads "01" and never "10". The digit trick holds for up to ten
    // inputs.
    for (int o = 0; o < M; ++o)
        for (int i = 0; i < S; ++i)
            if (m[size_t(o * S + i)] != 0) r[size_t(o)] += char('0' + i);
    return r;
}
using R = std::vector<std::string>;
} // namespace

TEST(SpeakerMatrix, RoutesByMaskSourceChannelsAndSpeakers) {
    // Each want list has M entries, one per output. In the mask, the bits from 16 upwards name
    // single outputs, 16 << n being output n: 256 is 16 << 4, so it feeds output 4, and 2048 is 16
    // << 7, output 7. The low bits 1 to 8 name pairs.
    struct Case {
        int S, M, mask;
        R want;
    } cases[] = {
        // Stereo, mask 0, 6 speakers: Front, Center, Rear; no 7.1 pair on 6.
        {2, 6, 0, {"0", "1", "0", "1", "0", "1"}},
        {1, 2, 1, {"0", "0"}},                           // mono to both front speakers
        {6, 8, 3, {"0", "1", "2", "3", "", "", "", ""}}, // 6 channels, Front + Center
        {6, 6, 0, {"0", "1", "2", "3", "4", "5"}},       // settled: channel for channel
        {8, 2, 0, {"0", "1"}},
        {1, 6, 16 | 256, {"0", "", "", "", "0", ""}},     // settled: single speakers
        {2, 8, 2048, {"", "", "", "", "", "", "", "01"}}, // stereo folded onto one
        {2, 2, 4, {"", ""}},                              // a rear pair a stereo card lacks
        {2, 8, 8, {"", "", "", "", "", "", "0", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << " ch, " << c.M << " spk, mask " << c.mask);
        EXPECT_EQ(routes(SpeakerMatrix(c.S, c.M, c.mask), c.S, c.M), c.want);
    }
    // The table compares only which routes exist, so the gains of a fold are checked here. Mask 16
    // sends both inputs to output 0, and the first two entries are their gains. Adding up to 1,
    // they keep two full-scale inputs from exceeding full scale.
    const auto folded = SpeakerMatrix(2, 2, 16);
    EXPECT_FLOAT_EQ(folded[0] + folded[1], 1.0f);
}

TEST(SpeakerMatrix, SpeakerFlagsFromTheMask) {
    // An empty mask asks for no particular speaker and gives no flags, the same result as a pair
    // that the card does not have.
    EXPECT_EQ(SpeakerFlagsFor(0, 6), 0u);
    EXPECT_EQ(SpeakerFlagsFor(16 | 32, 6), 0x31000000u);
    EXPECT_EQ(SpeakerFlagsFor(64 | 2048, 8), 0x36000000u);
    EXPECT_EQ(SpeakerFlagsFor(1 | 4, 6), 0x3000000u);
    EXPECT_EQ(SpeakerFlagsFor(1 | 4, 2), 0u); // pairs mean nothing on a stereo card
    // A CD track needs a definite pair. Mask 0, which SpeakerMatrix spreads over several pairs,
    // therefore becomes 1, the front pair. A rear pair (4) also falls back to 1 on two speakers,
    // but is kept on six.
    EXPECT_EQ(CdRoutingMask(0, 6), 1);
    EXPECT_EQ(CdRoutingMask(4, 2), 1);
    EXPECT_EQ(CdRoutingMask(4, 6), 4);
}

TEST(LevelConversion, PanAndVolumeBothWays) {
    // The louder side sets the volume and pan is the difference over that side: 50/100 gives (100
    // - 50) / 100 = 0.5 at volume 1, and 0/40 gives 40 / 40 = 1 at volume 0.4. With 0/0 there is
    // nothing to divide by, and pan is 0.
    struct Case {
        int l, r;
        float pan, volume;
    } cases[] = {{50, 100, 0.5f, 1.0f}, {100, 50, -0.5f, 1.0f}, {80, 80, 0.0f, 0.8f},
                 {0, 40, 1.0f, 0.4f},   {30, 0, -1.0f, 0.3f},   {0, 0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << "/" << c.r);
        // Both start at a value outside their range, as l and r do below, so an output that the
        // function leaves unset shows up as a failure.
        float pan = 9, volume = 9;
        CalcPanAndVolume(c.l, c.r, pan, volume);
        EXPECT_FLOAT_EQ(pan, c.pan);
        EXPECT_FLOAT_EQ(volume, c.volume);
        int l = -1, r = -1;
        CalcLRFromPanAndVolume(pan, volume, l, r);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(r, c.r);
    }
    int l = 0, r = 0;
    CalcLRFromPanAndVolume(0.5f, 0.625f, l, r); // 62.5 rounds to the even 62
    EXPECT_EQ(r, 62);
    // Pan 0.5 halves the left side. 31.25 rounds to 31, and half of the already rounded 62 is 31
    // as well.
    EXPECT_EQ(l, 31);
}

// Puts a ChannelSetup on top of the engine fixture. A test fills in setup.cue, calls LoadBass,
// which builds the channels into the selected row, and then plays that row's mixer and looks at
// the samples.
class ChannelSetupTest : public EngineTest {
protected:
    // By default there are two cards, one with 2 speakers and one with 6, so that tests can switch
    // between them with SetSpeakers.
    explicit ChannelSetupTest(std::vector<int> speakers = {2, 6}) : EngineTest(speakers) {
        setup.resizeRows(4);
        // Selecting a row other than the first makes code that wrongly works on row 0 fail.
        setup.SelRow = 1;
    }
    // Looks SelRow up at each call, so it follows a change of selection.
    RowAudio& row() { return setup.row(setup.SelRow); }
    // It is the mixer that gets played; the source is heard through it. The result is interleaved,
    // so on a stereo card frame n starts at index 2 * n.
    std::vector<float> playRow(int frames) {
        engine->play(row().CueMixer, false);
        return pull(frames);
    }
    // Must stay above setup: members are built in order and destroyed in reverse, so the scripted
    // dialogs are in place for the whole life of setup.
    ScopedScriptedDialogs dialogs;
    ChannelSetup setup{*engine};
};

TEST_F(ChannelSetupTest, LoadBassBuildsACueThatPlaysWithItsLevelsAndBalance) {
    setup.cue.LevelL = 50;
    setup.cue.LevelR = 100;    // pan 0.5: the left at half
    setup.cue.PanSlider = -50; // balance: the right at half
    setup.cue.CurType = "0";
    setup.LoadBass(writeConstWav(dir, "dc.wav", DefaultMixRate, 0.5f));
    ASSERT_NE(row().CueSource, 0u);
    ASSERT_NE(row().CueMixer, 0u);
    EXPECT_EQ(setup.NormalSource, row().CueSource);
    EXPECT_TRUE(dialogs.messages.empty());
    const auto out = playRow(512);
    // Frame 100, left then right. The file holds 0.5; the levels halve the left and the balance
    // halves the right, so both come to 0.25. If either setting were lost, one side would read
    // 0.5.
    EXPECT_FLOAT_EQ(out[200], 0.25f);
    EXPECT_FLOAT_EQ(out[201], 0.25f);
    EXPECT_DOUBLE_EQ(row().CueLength, 1.0);
    // Loading again frees the old source; its mixer ends and frees itself.
    const Handle oldMixer = row().CueMixer;
    setup.LoadBass(writeConstWav(dir, "dc2.wav", DefaultMixRate, 0.5f));
    // The old mixer has to be mixed once more to notice that its source is gone, and the events
    // delivered after that, before its handle disappears.
    pull(512);
    engine->deliverEvents();
    EXPECT_EQ(engine->isActive(oldMixer), Active::Stopped);
    // Stopped alone could also mean a mixer that still exists; the handle error shows that it was
    // really freed.
    EXPECT_EQ(engine->lastError(), Error::Handle);
}

TEST_F(ChannelSetupTest, EqAndReverbComeFromTheCue) {
    setup.cue.Eq = {-15, 0, 6, 0, 15};
    // The reverb amount does not map evenly to decibels: 0 stays 0 and -10 gives -12, but -20
    // drops all the way to -96.
    for (const auto& [amount, mixDb] : {std::pair{-20, -96.0}, {-10, -12.0}, {0, 0.0}}) {
        setup.cue.Reverb1 = amount;
        setup.cue.Reverb2 = 1500;
        setup.LoadBass(writeConstWav(dir, "dc.wav", DefaultMixRate, 0.5f));
        ReverbParams rv;
        // Slots 0 to 4 of CueFx hold the five equalizer bands, which puts the reverb in slot 5.
        ASSERT_TRUE(engine->getReverb(row().CueFx[5], &rv));
        EXPECT_NEAR(rv.reverbMix, mixDb, 1e-3);
        EXPECT_EQ(rv.reverbTime, 1500.0f);
        EXPECT_FLOAT_EQ(rv.highFreqRatio, 0.1f);
    }
    EqParams p;
    // The row now holds the effects of the last pass of the loop. Slot 4 carries the fifth Eq
    // value, 15.
    ASSERT_TRUE(engine->getEq(row().CueFx[4], &p));
    EXPECT_EQ(p.center, 8000.0f);
    EXPECT_EQ(p.bandwidth, 12.0f);
    EXPECT_EQ(p.gain, 15.0f);
    // Nothing is loaded again after this call, so the new gain must reach the effect that already
    // exists.
    setup.SetEq(1, 80, -4);
    engine->getEq(row().CueFx[0], &p);
    EXPECT_EQ(p.gain, -4.0f);
}

TEST_F(ChannelSetupTest, StereoCueOnASixSpeakerCardFillsThreePairs) {
    ASSERT_EQ(setup.SetSpeakers(1, "Null 2"), 6);
    setup.LoadBass(writeIndexWav(dir, "index.wav", DefaultMixRate));
    engine->play(row().CueMixer, false);
    // Rendered straight from the second card, whose frames are six samples wide: output o of frame
    // 100 is at 100 * 6 + o. Even outputs carry the left channel and odd ones the right.
    const auto out = backend->device(1)->render(300);
    for (int o = 0; o < 6; ++o)
        EXPECT_EQ(out[size_t(100 * 6 + o)], IndexValue(100, o % 2)) << "output " << o;
}

TEST_F(ChannelSetupTest, LengthsFollowStartAndStopTimes) {
    // The 1234 extra frames keep the length from being a whole number of seconds, so rounding to
    // seconds cannot pass.
    const QString file = writeConstWav(dir, "dc.wav", DefaultMixRate * 3 + 1234, 0.5f);
    // A stop of -1 means the end of the file. A start that is not a number, as "x", drops the stop
    // time too: the whole length is expected, not 2 seconds.
    struct Case {
        const char *start, *stop;
        double length;
    } cases[] = {{"0", "-1", (DefaultMixRate * 3 + 1234) / double(DefaultMixRate)},
                 {"1", "2.5", 1.5},
                 {"1", "-1", (DefaultMixRate * 2 + 1234) / double(DefaultMixRate)},
                 {"x", "2", (DefaultMixRate * 3 + 1234) / double(DefaultMixRate)},
                 // A stop time the cue never reaches: to the end of the file.
                 {"2", "1", (DefaultMixRate * 1 + 1234) / double(DefaultMixRate)}};
    for (const Case& c : cases) {
        setup.cue.StartTime = c.start;
        setup.cue.StopTime = c.stop;
        setup.LoadBass(file);
        EXPECT_NEAR(row().CueLength, c.length, 1e-9) << c.start << " " << c.stop;
    }
    // The file lasts about 3.028 seconds, which is cut to hundredths, not rounded to 3.03. The
    // start and stop times of the last case play no part.
    EXPECT_DOUBLE_EQ(fixfilelength(*engine, row().CueSource), 3.02);
}

TEST_F(ChannelSetupTest, RefusalsSayWhy) {
    const QString missing = dir.path("gone.wav");
    setup.LoadBass(missing);
    // Refusals arrive as notices, which need no reply; the messages list stays empty throughout.
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].title, "Sound File problem");
    EXPECT_EQ(dialogs.notices[0].text,
              "Can't play the file! Please check the format and location.\n\rFile name: " +
                  missing);
    EXPECT_EQ(dialogs.notices[0].kind, DialogKind::Error);
    EXPECT_EQ(row().CueSource, 0u);

    setup.LoadBass(writeConstWav(dir, "u8.wav", 1000, 0.5f, 2, 8));
    ASSERT_EQ(dialogs.notices.size(), 2u);
    EXPECT_EQ(dialogs.notices[1].title, "Cue File problem");
    EXPECT_EQ(dialogs.notices[1].text, "8-bit sources are not allowed. Please select another.");
    // This file exists and can be read, so it is refused for its sample size alone. Neither handle
    // may be left behind in the row.
    EXPECT_EQ(row().CueSource, 0u);
    EXPECT_EQ(row().CueMixer, 0u);
    EXPECT_TRUE(dialogs.messages.empty()) << "a refusal needs no answer: no box";
}

TEST_F(ChannelSetupTest, MonoCueIsHeardOnBothSpeakers) {
    const QString file = dir.path("lr.wav");
    // The two sides differ, 0.8 and 0.2, so that a mono cue can be told from one that merely
    // passes its channels on.
    ASSERT_TRUE(
        ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.8|0.2:s=44100:d=1", "-c:a", "pcm_f32le", file}));
    setup.cue.MonoMode = true;
    setup.LoadBass(file);
    ChannelInfo i;
    ASSERT_TRUE(engine->info(row().CueSource, &i));
    EXPECT_EQ(i.channels, 1);
    const auto out = playRow(300);
    // More than 0.2 means that the louder left channel has been mixed in.
    EXPECT_GT(out[200], 0.2f);
    EXPECT_FLOAT_EQ(out[200], out[201]);
}

TEST_F(ChannelSetupTest, CdTrackCueTakesItsNumberFromTheNameAndPlaysOnTheFrontPair) {
    setup.cdDrive = writeCdImage(dir);
    // A static can be used by the lambda without a capture.
    static int ends = 0;
    setup.cdEndProc = [](SyncContext&) { ++ends; };
    setup.cue.AdvanceCode = 1;
    ASSERT_EQ(setup.SetSpeakers(1, "Null 2"), 6);
    setup.LoadBass(dir.path("Track02.cda"));
    ASSERT_NE(row().CueSource, 0u) << dialogs.titles().join(",").toStdString();
    EXPECT_TRUE(setup.CdTrackCue);
    EXPECT_TRUE(setup.CdAutoContinue);
    // The engine counts tracks from 0, so Track02 is track 1.
    EXPECT_EQ(engine->cdTrack(row().CueSource), 1);
    engine->play(row().CueMixer, false);
    // CD audio has 75 sectors a second of 588 frames each, 44100 frames in all. The 256 frames on
    // top carry the render past the end of the track, so that the end procedure runs.
    const auto out = backend->device(1)->render(75 * 588 + 256);
    EXPECT_FLOAT_EQ(out[100 * 6], -0.5f);
    EXPECT_FLOAT_EQ(out[100 * 6 + 1], -0.5f);
    // Unlike a stereo file, which fills all three pairs under the same empty mask, the track stays
    // on the front pair.
    for (int o = 2; o < 6; ++o)
        EXPECT_EQ(out[size_t(100 * 6 + o)], 0.0f) << o;
    engine->deliverEvents();
    EXPECT_EQ(ends, 1);
}

// "song.MID" is a MIDI file as much as "song.mid" (names keep their case).
TEST_F(ChannelSetupTest, ExtensionsAreComparedWithoutRegardToCase) {
    // The explicit length of 14 is needed because the header contains zero bytes; without it the
    // array would end after "MThd".
    const QString song = dir.write("song.MID", QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14));
    setup.LoadBass(song);
    // The streamed text is evaluated only when the check fails, and then there is a first notice
    // to read.
    EXPECT_TRUE(dialogs.notices.empty()) << dialogs.notices[0].text.toStdString();
}

TEST_F(ChannelSetupTest, CardSelection) {
    EXPECT_EQ(setup.SetSpeakers(0, "Null 1"), 2);
    EXPECT_EQ(setup.SetSpeakers(1, "Null 2"), 6);
    // SetSpeakers counts cards from 0 and the engine from 1, so card 1 is device 2. The slave
    // video entry below returns 0 and leaves that device selected, while a card that cannot be
    // opened returns -1 with a notice.
    EXPECT_EQ(engine->device(), 2);
    EXPECT_EQ(setup.SetSpeakers(0, "Slave Video"), 0);
    EXPECT_EQ(engine->device(), 2);
    EXPECT_EQ(setup.SetSpeakers(4, "USB"), -1);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].title, "Hardware Initialize problem");
    EXPECT_EQ(dialogs.notices[0].text, "Can't initialize USB!");
    EXPECT_EQ(ChannelSetup::SpeakerGroupTitle(6), "Speakers (6)");
}

TEST(StartAudio, MissingCardIsReportedAndTheProgramGoesOn) {
    ScopedScriptedDialogs dialogs;
    AudioEngine engine(std::make_unique<NullBackend>(std::vector<int>{2}));
    Settings s;
    s.Device = 3;
    // The backend has a single card, so device 3 cannot be opened. The result is 0 speakers, and
    // the same engine must still start properly below once the device is valid.
    EXPECT_EQ(StartAudio(engine, s), 0);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].title, "Hardware Initialize problem");
    EXPECT_EQ(dialogs.notices[0].text, "Can't initialize the default sound card!\n\rPlease "
                                       "check your hardware configuration and restart.");
    s.Device = 1;
    s.BassLevel = 1;
    EXPECT_EQ(StartAudio(engine, s), 2);
    EXPECT_FLOAT_EQ(engine.volume(), 1.0f);
}
