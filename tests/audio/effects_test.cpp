// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginefixture.h"
#include "testmedia.h"

using namespace audio;

namespace {
// Frames in one second at the engine's default rate, used for file lengths and for amounts to
// pull.
constexpr int Second = DefaultMixRate;
} // namespace

// Measures effects by what comes out of the engine: a known signal is played through one effect
// and its level compared with that of the plain signal or with silence.
class EffectsTest : public EngineTest {
protected:
    // Level in dB of a sine at `freq` played through one EQ band.
    double sineLevel(double freq, const EqParams* band) {
        const auto cue = load(writeSineWav(dir, QString("sine%1.wav").arg(freq), Second, freq));
        // A null band plays the sine untouched, which gives the reference level for the same
        // frequency.
        if (band) {
            const FxHandle fx = engine->addFx(cue.source, FxType::ParamEq);
            EXPECT_TRUE(engine->setEq(fx, *band));
        }
        engine->play(cue.mixer, false);
        const auto out = pull(Second / 2);
        // Without this the sine would go on sounding under the next one measured in the same test.
        engine->stopChannel(cue.mixer);
        return rmsDb(out, 2, 0, Second / 4, Second / 2); // after the filter settled
    }
};

TEST_F(EffectsTest, EqBandRaisesItsCentreAndLeavesTwoOctavesAwayAlone) {
    const EqParams band{1000.0f, 12.0f, 12.0f};
    // Subtracting the flat run cancels the level of the sine itself, so what remains is the gain
    // of the band alone.
    EXPECT_NEAR(sineLevel(1000, &band) - sineLevel(1000, nullptr), 12.0, 0.5);
    EXPECT_NEAR(sineLevel(4000, &band) - sineLevel(4000, nullptr), 0.0, 1.0);
    EXPECT_NEAR(sineLevel(250, &band) - sineLevel(250, nullptr), 0.0, 1.0);
    const EqParams cut{80.0f, 12.0f, -15.0f};
    EXPECT_NEAR(sineLevel(80, &cut) - sineLevel(80, nullptr), -15.0, 0.5);
}

TEST_F(EffectsTest, EqParametersReadBackAndBadValuesAreRefused) {
    const auto cue = load(writeConstWav(dir, "dc.wav", Second, 0.1f));
    const FxHandle fx = engine->addFx(cue.source, FxType::ParamEq);
    ASSERT_NE(fx, 0u);
    EqParams p;
    // The current values are read first, so that only centre and gain change and the bandwidth
    // goes back as it was.
    ASSERT_TRUE(engine->getEq(fx, &p));
    p.center = 250;
    p.gain = -6;
    ASSERT_TRUE(engine->setEq(fx, p));
    EqParams q;
    engine->getEq(fx, &q);
    EXPECT_EQ(q.center, 250.0f);
    EXPECT_EQ(q.gain, -6.0f);
    // Outside the gains that the engine accepts: the call reports failure.
    p.gain = 40;
    EXPECT_FALSE(engine->setEq(fx, p));
    ReverbParams r;
    EXPECT_FALSE(engine->getReverb(fx, &r)); // not a reverb
}

TEST_F(EffectsTest, ReverbLeavesATailAtFullMixAndNoneAtMinus96) {
    for (const float mix : {0.0f, -96.0f}) {
        SCOPED_TRACE(mix);
        const int len = Second / 2;
        const auto cue = load(writeSineWav(dir, "burst.wav", len, 440));
        const FxHandle fx = engine->addFx(cue.source, FxType::Reverb);
        ReverbParams p;
        ASSERT_TRUE(engine->getReverb(fx, &p));
        p.reverbMix = mix;
        p.reverbTime = 1000;
        p.highFreqRatio = 0.1f;
        ASSERT_TRUE(engine->setReverb(fx, p));
        EventLog log;
        engine->setSync(cue.source, SyncType::End, 0, EventLog::record, &log);
        engine->play(cue.mixer, false);
        // Runs a quarter of a second past the end of the burst, where only the reverb can still
        // sound.
        const auto out = pull(len + Second / 4);
        engine->deliverEvents();
        EXPECT_EQ(log.entries.size(), 1u); // the source ended on its last frame
        // Starts 2000 frames after the burst, so its last samples do not count as tail.
        const double tail = rmsDb(out, 2, 0, len + 2000, len + Second / 4);
        if (mix == 0.0f)
            EXPECT_GT(tail, -40.0);
        else
            EXPECT_LT(tail, -200.0);
        // Two more seconds let a reverb of 1000 ms die away. The mixer outlives its source until
        // then, and only afterwards does it stop.
        pull(2 * Second);
        engine->deliverEvents();
        EXPECT_EQ(engine->isActive(cue.mixer), Active::Stopped); // ends after its tail
    }
}

// Over a broad sound the wet sound sits the mix level under the dry sound,
// whatever the time: -6 dB stays about 6 dB under at 0.3, 1.2 and 3 s.
TEST_F(EffectsTest, ReverbWetLevelFollowsTheMixAtEveryTime) {
    // A fixed seed gives the same noise on each run. The unsigned multiplication is meant to wrap.
    uint32_t seed = 1;
    std::vector<float> noise(size_t(2 * Second));
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Divided by 2^24 they lie from 0 up to 1, then from
        // -1 up to 1, and after scaling from -0.25 up to 0.25, which leaves headroom for the
        // reverb.
        v = 0.25f * (float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    // The channel argument is ignored, so both sides carry the same noise.
    const QString file = writeFloatWav(dir, "noise.wav", 2 * Second, 2,
                                       [&](int i, int) { return noise[size_t(i)]; });
    for (const float time : {300.0f, 1200.0f, 3000.0f}) {
        SCOPED_TRACE(time);
        const auto cue = load(file);
        const FxHandle fx = engine->addFx(cue.source, FxType::Reverb);
        ReverbParams p;
        ASSERT_TRUE(engine->getReverb(fx, &p));
        p.reverbMix = -6.0f;
        p.reverbTime = time;
        p.highFreqRatio = 0.999f; // no damping: the loudest tail
        ASSERT_TRUE(engine->setReverb(fx, p));
        engine->play(cue.mixer, false);
        const auto out = pull(2 * Second);
        // Ends this pass before the next one, so that its tail does not leak into the next
        // measurement.
        engine->stopChannel(cue.mixer);
        std::vector<float> dry(out.size()), wet(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            dry[i] = noise[std::min(i / 2, noise.size() - 1)];
            // Taking the known input away leaves the wet part. This relies on the dry sound
            // passing at full level and without delay; a shift of one frame would leave noise
            // behind that looks like reverb.
            wet[i] = out[i] - dry[i];
        }
        // Once the tail has built up.
        const double level =
            rmsDb(wet, 2, 0, Second, 2 * Second) - rmsDb(dry, 2, 0, Second, 2 * Second);
        // The tolerance allows for how the tail of each length builds up, while a level that grew
        // freely with the time would fall outside it.
        EXPECT_NEAR(level, -6.0, 2.5);
    }
}
