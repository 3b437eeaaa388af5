// SPDX-License-Identifier: GPL-3.0-or-later
// The engine at the rate of its card: a card of 48 kHz makes everything mix
// at 48 kHz, and files of any rate keep their pitch, their length in seconds
// and their times.
#include "support/testdir.h"
#include "tavrel/audio/audioengine.h"
#include "testmedia.h"

#include <gtest/gtest.h>

using namespace audio;

namespace {

constexpr int CardRate = 48000;

struct MixRateTest : ::testing::Test {
    TestDir dir;
    NullBackend* backend = nullptr;
    std::unique_ptr<AudioEngine> engine;

    MixRateTest() {
        auto b = std::make_unique<NullBackend>(std::vector<int>{2, 2}, 0, CardRate);
        backend = b.get();
        engine = std::make_unique<AudioEngine>(std::move(b));
    }

    Handle play(Handle source) {
        const Handle m = engine->createMixer(2, MixerEnd | MixerAutoFree);
        EXPECT_TRUE(engine->addInput(m, source, InputFreeWithMixer));
        EXPECT_TRUE(engine->update(m));
        EXPECT_TRUE(engine->play(m, false));
        return m;
    }
    std::vector<float> pull(int frames) { return backend->device(0)->render(frames); }
};

// Rising zero crossings of the left channel in [from, to).
int risingCrossings(const std::vector<float>& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        n += s[2 * (i - 1)] < 0 && s[2 * i] >= 0;
    return n;
}

} // namespace

TEST_F(MixRateTest, TheFirstCardSetsTheRateAndLaterCardsOpenAtIt) {
    EXPECT_EQ(engine->mixRate(), DefaultMixRate); // before any card
    ASSERT_TRUE(engine->init(1));
    EXPECT_EQ(engine->mixRate(), CardRate);
    EXPECT_EQ(engine->deviceObject(1)->rate(), CardRate);
    EXPECT_EQ(engine->deviceObject(1)->periodFrames(), 256);
    ASSERT_TRUE(engine->init(2));
    EXPECT_EQ(engine->deviceObject(2)->rate(), CardRate);
    EXPECT_EQ(engine->deviceObject(3), nullptr);
    EXPECT_DOUBLE_EQ(engine->framesToSeconds(CardRate * 3), 3.0);
    EXPECT_EQ(engine->secondsToFrames(0.5), CardRate / 2);
}

TEST_F(MixRateTest, ARateIsKeptOnceASourceWasDecodedAtIt) {
    const Handle early = engine->createFileSource(
        writeConstWav(dir, "early.wav", DefaultMixRate, 0.5f).toStdString());
    ASSERT_NE(early, 0u);
    ASSERT_TRUE(engine->init(1));
    EXPECT_EQ(engine->mixRate(), DefaultMixRate);
    EXPECT_EQ(engine->deviceObject(1)->rate(), DefaultMixRate); // the card was asked for it
    EXPECT_EQ(engine->length(early), DefaultMixRate);
}

TEST_F(MixRateTest, FilesOfEveryKindKeepTheirPitchLengthAndTimes) {
    ASSERT_TRUE(engine->init(1));
    // A 441 Hz sine of one second written at 44100 Hz.
    const Handle sine = engine->createFileSource(
        writeSineWav(dir, "sine.wav", DefaultMixRate, 441.0).toStdString());
    ASSERT_NE(sine, 0u);
    EXPECT_EQ(engine->length(sine), CardRate);
    ChannelInfo info;
    ASSERT_TRUE(engine->info(sine, &info));
    EXPECT_EQ(info.freq, CardRate);
    const Handle m = play(sine);
    const auto out = pull(CardRate);
    EXPECT_NEAR(risingCrossings(out, CardRate / 4, CardRate * 3 / 4), 441 / 2, 1);
    engine->stopChannel(m);

    // A slide of 100 ms ends on the 4800th frame.
    const Handle dc =
        engine->createFileSource(writeConstWav(dir, "dc.wav", DefaultMixRate, 0.5f).toStdString());
    play(dc);
    ASSERT_TRUE(engine->slideAttribute(dc, Attribute::Volume, 0.0f, 100));
    const auto faded = pull(CardRate / 10 + 10);
    EXPECT_GT(faded[2 * (CardRate / 10 - 2)], 0.0f);
    EXPECT_EQ(faded[2 * (CardRate / 10 + 1)], 0.0f);

    // A CD track (44100 Hz by nature): 75 sectors of 588 frames are one second.
    const std::string image = writeCdImage(dir).toStdString();
    const Handle cd = engine->createCdSource(image, 1);
    ASSERT_NE(cd, 0u);
    EXPECT_EQ(engine->length(cd), CardRate);
    play(cd);
    const auto cdOut = pull(CardRate / 2);
    EXPECT_NEAR(cdOut[2 * (CardRate / 4)], -0.5f, 1e-3);
    ASSERT_TRUE(engine->setCdTrack(cd, 0));
    EXPECT_EQ(engine->length(cd), 2 * CardRate);
}
