// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginefixture.h"
#include "tavrel/audio/mididecoder.h"
#include "testmedia.h"

#include <QFile>
#include <cmath>

using namespace audio;

namespace {
// A type-0 MIDI file: 96 ticks a quarter, a few notes, and a tempo change
// after two quarters from 120 to 60 bpm.
QByteArray midiSong() {
    QByteArray t;
    const auto ev = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            t.append(char(b));
    };
    ev({0x00, 0xC0, 0x00});                         // piano
    ev({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});   // C for a quarter
    ev({0x00, 0x90, 64, 100, 0x60, 0x80, 64, 0});   // E for a quarter
    ev({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}); // tempo 1 000 000 us a quarter
    ev({0x00, 0x90, 67, 100, 0x60, 0x80, 67, 0});   // G for a quarter (one second now)
    ev({0x00, 0xFF, 0x2F, 0x00});
    QByteArray f("MThd");
    f.append(QByteArray::fromHex("00000006000000010060"));
    f.append("MTrk");
    const int n = int(t.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + t;
}

} // namespace

TEST(MidiFile, PlayingTimeFollowsTempoChanges) {
    EXPECT_DOUBLE_EQ(MidiFileSeconds(midiSong()), 0.5 + 0.5 + 1.0);
    EXPECT_EQ(MidiFileSeconds("MThd"), -1);
    EXPECT_EQ(MidiFileSeconds(QByteArray(100, '\xFF')), -1);
    QByteArray cut = midiSong();
    cut.chop(9); // a damaged last track: what is there still counts
    EXPECT_GE(MidiFileSeconds(cut), 0.0);
}

TEST_F(EngineTest, MidiFileRendersSound) {
    const QString path = dir.write("song.mid", midiSong());
    const Handle h = engine->createMidiSource(path.toStdString());
    ASSERT_NE(h, 0u) << int(engine->lastError());
    EXPECT_EQ(engine->length(h), 3 * DefaultMixRate); // 2 s of song and a second to die away
    const Handle m = engine->createMixer(2, MixerEnd | MixerAutoFree);
    engine->addInput(m, h, InputFreeWithMixer);
    engine->update(m);
    engine->play(m, false);
    const auto out = pull(DefaultMixRate);
    EXPECT_GT(rmsDb(out, 2, 0, 0, size_t(DefaultMixRate)), -60.0); // notes, not silence
}

TEST_F(EngineTest, CdTrackOfAnImagePlays) {
    const std::string image = writeCdImage(dir).toStdString();
    ASSERT_EQ(AudioEngine::cdTrackCount(image), 2);
    const Handle h = engine->createCdSource(image, 1);
    ASSERT_NE(h, 0u) << int(engine->lastError());
    ChannelInfo info;
    engine->info(h, &info);
    EXPECT_TRUE(info.cdTrack);
    EXPECT_EQ(engine->length(h), 75 * 588);
    const Handle m = engine->createMixer(2, MixerEnd | MixerAutoFree);
    engine->addInput(m, h, InputFreeWithMixer);
    engine->update(m);
    engine->play(m, false);
    EXPECT_FLOAT_EQ(pull(256)[100], -0.5f);
    // The next track, as the CD end handler does.
    ASSERT_TRUE(engine->setCdTrack(h, 0));
    EXPECT_EQ(engine->cdTrack(h), 0);
    EXPECT_EQ(engine->length(h), 150 * 588);
    pull(256);
    EXPECT_FLOAT_EQ(pull(256)[100], 0.25f);
    EXPECT_FALSE(engine->setCdTrack(h, 2));
    EXPECT_EQ(engine->createCdSource(image, 5), 0u);
    EXPECT_EQ(engine->createCdSource(dir.path("none.cue").toStdString(), 0), 0u);
}
