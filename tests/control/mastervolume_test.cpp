// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testdir.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/control/mastervolume.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Everything written to standard error while `f` runs.
template <typename F> std::string stderrOf(F f) {
    // Text still buffered from before must go to the real standard error, or it would be counted
    // as output of `f`.
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(tmp), 2);
    f();
    // Flushed while descriptor 2 still points at the temporary file; after the switch back the
    // text would miss the capture.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    std::rewind(tmp);
    for (int ch; (ch = std::fgetc(tmp)) != EOF;)
        out += char(ch);
    std::fclose(tmp);
    return out;
}
} // namespace

TEST(MasterVolumeTest, PercentAndSystemLevelRoundTrip) {
    EXPECT_EQ(MasterLevelFromPercent(80), 52428);
    EXPECT_EQ(MasterLevelFromPercent(100), 65535);
    EXPECT_EQ(MasterLevelFromPercent(-5), 0);
    EXPECT_EQ(MasterLevelFromPercent(101), 65535);
    // Going back has to round: 1 percent of 65535 is 655.35, and the whole level 655 is slightly
    // less than 1 percent, which truncation would turn into 0.
    for (int p = 0; p <= 100; ++p)
        EXPECT_EQ(PercentFromMasterLevel(MasterLevelFromPercent(p)), p) << p;
}

TEST(MasterVolumeTest, TheEngineGainActsOnEveryOpenCard) {
    audio::AudioEngine engine(std::make_unique<audio::NullBackend>(std::vector<int>{2, 2, 2}));
    EngineMasterVolume master(engine);
    EXPECT_FALSE(master.available());
    EXPECT_EQ(master.percent(), -1);
    EXPECT_FALSE(master.setPercent(50));

    // Card 2 stays closed. The volume is set while card 1 is current and then read on card 3,
    // which shows that it reached a card that was not selected.
    ASSERT_TRUE(engine.init(1));
    ASSERT_TRUE(engine.init(3));
    ASSERT_TRUE(engine.setDevice(1));
    ASSERT_TRUE(master.available());
    EXPECT_TRUE(master.setPercent(30));
    EXPECT_EQ(master.percent(), 30);
    EXPECT_EQ(engine.device(), 1); // the current card stays
    ASSERT_TRUE(engine.setDevice(3));
    EXPECT_NEAR(engine.volume(), 0.3f, 1e-4f);
    EXPECT_TRUE(master.setPercent(250));
    EXPECT_EQ(master.percent(), 100);
    engine.free();
}

TEST(MasterVolumeTest, AMissingAlsaControlIsQuietlyUnavailable) {
    std::unique_ptr<AlsaMasterVolume> missing;
    // All three calls run inside the capture because the ALSA library by default prints its own
    // errors to standard error, whichever call fails.
    EXPECT_EQ(stderrOf([&] {
                  missing = std::make_unique<AlsaMasterVolume>("tavrel_no_such_card");
                  missing->setPercent(40);
                  missing->percent();
              }),
              "");
    EXPECT_FALSE(missing->available());
    EXPECT_EQ(missing->percent(), -1);
    EXPECT_FALSE(missing->setPercent(40));

    // The machine's own: whatever it has, looking prints nothing.
    std::unique_ptr<AlsaMasterVolume> own;
    EXPECT_EQ(stderrOf([&] { own = std::make_unique<AlsaMasterVolume>(); }), "");
    if (own->available()) {
        EXPECT_GE(own->percent(), 0);
        EXPECT_LE(own->percent(), 100);
    }
}

TEST(MasterVolumeTest, FallsBackOnTheEngineWithoutAMixer) {
    audio::AudioEngine engine(std::make_unique<audio::NullBackend>(std::vector<int>{2}));
    ASSERT_TRUE(engine.init(1));
    std::unique_ptr<MasterVolume> master;
    EXPECT_EQ(stderrOf([&] { master = makeMasterVolume(engine); }), "");
    EXPECT_TRUE(master->available());
    // What the machine has decides which volume was made, so the name is checked only when a fresh
    // probe finds no ALSA control.
    if (!AlsaMasterVolume().available()) {
        EXPECT_EQ(master->name(), "Program output");
    }
    engine.free();
}
