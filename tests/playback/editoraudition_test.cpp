// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

#include "tavrel/playback/editoraudition.h"

using namespace audio;

// Checks that auditioning a cue from the editor leaves the rest of the show alone. One cue is
// started through the normal Play button and a second through the audition object, which selects
// the row by way of a callback. The tests then change levels, effects and playback through the
// audition and read the results back from the engine for both rows.
class EditorAuditionTest : public PlaybackTest {
protected:
    EditorAudition audition{*pb, *channels, *engine, timers};

    // Two sounding cues; the second is auditioned.
    void testSecondCue() {
        load({{{Col::File, constWav("a.wav", 5, 0.5f)}, {Col::CueType, "2"}},
              {{Col::File, constWav("b.wav", 5, 0.5f)}, {Col::CueType, "2"}}});
        select(0);
        pb->btnPlayClick();
        // A failed ASSERT here leaves this helper but not the calling test, which is why the
        // caller checks playing(1) itself.
        ASSERT_TRUE(audition.test(1, [this](int r) { select(r); }));
        run(100);
    }
    float attribute(int row, Attribute a) {
        // Starts at -9, a value none of the tests expect, so a read that fills in nothing fails
        // the comparison.
        float v = -9;
        engine->getAttribute(pb->rowAudio(row).CueSource, a, &v);
        return v;
    }
    ReverbParams reverb(int row) {
        ReverbParams p;
        engine->getReverb(pb->rowAudio(row).CueFx[5], &p);
        return p;
    }
};

// The controls act on the auditioned row only: levels as pan and volume with
// the balance following, the reverb mix as -0.012 x (-value)^3 dB.
TEST_F(EditorAuditionTest, ControlsActOnTheAuditionedRow) {
    testSecondCue();
    EXPECT_TRUE(playing(1));
    // The louder side sets the volume, 0.8; the pan is (40 - 80) / 80 = -0.5.
    audition.setStartLevels(80, 40);
    EXPECT_FLOAT_EQ(attribute(1, Attribute::Volume), 0.8f);
    EXPECT_FLOAT_EQ(attribute(1, Attribute::Pan), -0.5f);
    EXPECT_EQ(pb->rowAudio(1).CueBalance.load(), -50);
    EXPECT_FLOAT_EQ(attribute(0, Attribute::Volume), 1.0f);

    audition.setEndLevels(30, 30);
    EXPECT_FLOAT_EQ(attribute(1, Attribute::Volume), 0.3f);
    EXPECT_EQ(pb->rowAudio(1).CueBalance.load(), -50) << "the end pair leaves the balance";

    for (const auto& [value, db] : {std::pair{-20, -96.0f}, {-10, -12.0f}, {0, 0.0f}}) {
        audition.setReverbMix(value);
        EXPECT_NEAR(reverb(1).reverbMix, db, 0.01) << value;
    }
    audition.setReverbTime(2400);
    EXPECT_FLOAT_EQ(reverb(1).reverbTime, 2400.0f);
    EXPECT_NE(reverb(0).reverbTime, 2400.0f);

    // Bands count from 1 but CueFx from 0, so band 2 is read back from CueFx[1].
    audition.setEq(2, 9);
    EqParams eq;
    ASSERT_TRUE(engine->getEq(pb->rowAudio(1).CueFx[1], &eq));
    EXPECT_FLOAT_EQ(eq.gain, 9.0f);
    EXPECT_FLOAT_EQ(eq.center, 250.0f);
    ASSERT_TRUE(engine->getEq(pb->rowAudio(0).CueFx[1], &eq));
    EXPECT_FLOAT_EQ(eq.gain, 0.0f);

    audition.stop();
    EXPECT_FALSE(playing(1));
    EXPECT_TRUE(playing(0));
    run(50);
    EXPECT_FALSE(audition.meters());
}

TEST_F(EditorAuditionTest, AFaultyCueIsNotPlayed) {
    load({{{Col::File, constWav("a.wav", 1, 0.5f)}}});
    pb->st.CueFault = true;
    EXPECT_FALSE(audition.test(0, [](int) {}));
    EXPECT_FALSE(playing(0));
    EXPECT_FALSE(audition.test(3, [](int) {})) << "no such row";
}
