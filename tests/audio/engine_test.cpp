// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginefixture.h"
#include "heldmixthread.h"
#include "testmedia.h"

#include <algorithm>
#include <cmath>

using namespace audio;

namespace {
// Frames in one second at the default rate. Lengths, positions and pull sizes in these tests are
// all frames, not samples.
constexpr int Second = DefaultMixRate;

// Frame numbers told by the left channel of a pulled block.
std::vector<long long> framesOf(const std::vector<float>& s, int channels) {
    // Only meaningful for files from writeIndexWav, where each sample encodes its own frame
    // number, and for output at full level: a changed gain would change the number read back.
    std::vector<long long> f;
    for (size_t i = 0; i < s.size(); i += size_t(channels))
        f.push_back(FrameOf(s[i]));
    return f;
}
} // namespace

TEST_F(EngineTest, PlaysEveryFrameInOrderAndReportsPosition) {
    const auto cue = load(writeIndexWav(dir, "index.wav", 3 * Second));
    EXPECT_EQ(engine->length(cue.source), 3 * Second);
    ASSERT_TRUE(engine->play(cue.mixer, false));
    // Past the part decoded at load time, into what the decoding side delivers.
    const auto out = pull(2 * Second + 100);
    for (int i = 0; i < 2 * Second + 100; ++i) {
        // Compared exactly, not nearly: at the default rate and full volume the samples must come
        // through unchanged.
        ASSERT_EQ(out[size_t(i) * 2], IndexValue(i, 0)) << i;
        ASSERT_EQ(out[size_t(i) * 2 + 1], IndexValue(i, 1)) << i;
    }
    // The position is the number of frames handed out so far, which is also the index of the next
    // one.
    EXPECT_EQ(engine->position(cue.source), 2 * Second + 100);
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Playing);
}

TEST_F(EngineTest, EndEventComesAfterTheLastFrameAndTheMixerFreesItself) {
    const int len = 5000;
    const auto cue = load(writeIndexWav(dir, "short.wav", len));
    EventLog log;
    engine->setSync(cue.source, SyncType::End, 0, EventLog::record, &log);
    engine->setSync(cue.mixer, SyncType::End, 0, EventLog::record, &log);
    engine->play(cue.mixer, false);
    // Stops one frame short of the end, to prove that the End event does not come early.
    auto out = pull(len - 1);
    engine->deliverEvents();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(FrameOf(out[size_t(len - 2) * 2]), len - 2);
    out = pull(1);
    EXPECT_EQ(FrameOf(out[0]), len - 1);
    engine->deliverEvents();
    // The source must have ended by now, while the mixer's own End may come in this period or the
    // next, so the count is exact only after the further pull.
    ASSERT_GE(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].channel, cue.source);
    pull(256);
    engine->deliverEvents();
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[1].channel, cue.mixer);
    // Freed with its mixer.
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Stopped);
    // A freed source answers -1 and leaves a handle error, which tells it from one that has merely
    // stopped.
    EXPECT_EQ(engine->position(cue.source), -1);
    EXPECT_EQ(engine->lastError(), Error::Handle);
}

TEST_F(EngineTest, PositionEventFiresOnItsExactFrame) {
    const auto cue = load(writeIndexWav(dir, "index.wav", Second));
    EventLog log;
    const int at = 1000; // inside a 256-frame period: the period is split
    // Two callbacks are given. EventLog::record runs when deliverEvents is called, whereas the
    // lambda runs inside the mixing, at the frame itself, and can still change what is heard from
    // there on.
    engine->setSync(cue.source, SyncType::Position, at, EventLog::record, &log, SyncOnce,
                    [](SyncContext& ctx) { ctx.stop(); });
    engine->play(cue.mixer, false);
    const auto out = pull(2048);
    EXPECT_EQ(FrameOf(out[size_t(at - 1) * 2]), at - 1);
    // Frame 999 is the last one heard. The stop takes effect in the middle of the period, so
    // silence starts at 1000 and not at the next multiple of 256.
    for (size_t i = size_t(at); i < 2048; ++i)
        ASSERT_EQ(out[i * 2], 0.0f) << i;
    engine->deliverEvents();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].data, uint64_t(at));
}

TEST_F(EngineTest, LoopSeekOnTheMixThreadIsSampleExact) {
    const auto cue = load(writeIndexWav(dir, "index.wav", 3 * Second));
    const int start = 12345, stop = 30001;
    ASSERT_TRUE(engine->setPosition(cue.source, start));
    // Static, so that the lambda can read it without a capture. It is assigned on a line of its
    // own because a static's initializer runs only once.
    static int64_t loopStart;
    loopStart = start;
    EventLog log;
    // With flags 0 instead of SyncOnce the sync stays armed and fires on each pass.
    engine->setSync(cue.source, SyncType::Position, stop, EventLog::record, &log, 0,
                    [](SyncContext& ctx) { ctx.seek(loopStart); });
    engine->play(cue.mixer, false);
    // One pass is 30001 - 12345 = 17656 frames, so three passes and 500 frames more cross the stop
    // point exactly three times, which the event count below confirms.
    const auto frames = framesOf(pull(3 * (stop - start) + 500), 2);
    long long expect = start;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i], expect) << "output frame " << i;
        // The stop frame itself is never heard: 30000 is followed directly by 12345.
        expect = expect + 1 == stop ? start : expect + 1;
    }
    engine->deliverEvents();
    EXPECT_EQ(log.entries.size(), 3u);
}

// Pause ramps the last frame to silence over 5 ms (220 frames) instead of
// cutting it, and Resume ramps in over as long, from the frame where the
// pause took effect; the source does not move meanwhile.
TEST_F(EngineTest, PauseAndResumeKeepThePositionToTheFrame) {
    const int ramp = Second * 5 / 1000;
    const auto cue = load(writeIndexWav(dir, "index.wav", Second));
    engine->play(cue.mixer, false);
    // The left sample of frame 999, the last one before the pause and the level from which the
    // ramp must come down.
    const float last = pull(1000)[2 * 999];
    ASSERT_TRUE(engine->pause(cue.mixer));
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Paused);
    const auto tail = pull(700);
    float before = last;
    for (int i = 0; i < ramp; ++i) {
        // Falling at each frame yet still above zero for all 220 frames rules out both a cut and a
        // ramp that ends early.
        ASSERT_LT(tail[2 * size_t(i)], before) << i;
        ASSERT_GT(tail[2 * size_t(i)], 0.0f) << i;
        // An even ramp falls by last / 220 per frame. Half as much again is allowed, which a
        // sudden jump would exceed.
        ASSERT_LE(before - tail[2 * size_t(i)], 1.5f * last / float(ramp)) << "a step at " << i;
        before = tail[2 * size_t(i)];
    }
    for (size_t i = 2 * size_t(ramp); i < tail.size(); ++i)
        ASSERT_EQ(tail[i], 0.0f) << i;
    // 700 frames of ramp and silence were rendered, but none of them came from the source.
    EXPECT_EQ(engine->position(cue.source), 1000);
    ASSERT_TRUE(engine->play(cue.mixer, false));
    const auto out = pull(2 * ramp);
    // The gain at frame i is i / 220, applied to new frames of the source from 1000 onwards, so
    // the first frame after the resume is silent.
    for (int i = 0; i < ramp; ++i)
        ASSERT_NEAR(out[2 * size_t(i)], IndexValue(1000 + i, 0) * float(i) / float(ramp), 1e-6f)
            << i;
    // The first frame back at full level, and so the first whose number can be read: 1220.
    EXPECT_EQ(FrameOf(out[2 * size_t(ramp)]), 1000 + ramp);
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Playing);
}

TEST_F(EngineTest, SetPositionBeforePlayStartsThere) {
    const auto cue = load(writeIndexWav(dir, "index.wav", 4 * Second));
    // The odd 7 frames show that the seek lands on the frame and not on some block boundary.
    ASSERT_TRUE(engine->setPosition(cue.source, 3 * Second + 7));
    EXPECT_EQ(engine->position(cue.source), 3 * Second + 7);
    engine->play(cue.mixer, false);
    const auto out = pull(3);
    EXPECT_EQ(FrameOf(out[0]), 3 * Second + 7);
    // One frame beyond the length is refused, and the error says that the value was at fault, not
    // the handle.
    EXPECT_FALSE(engine->setPosition(cue.source, 4 * Second + 1));
    EXPECT_EQ(engine->lastError(), Error::Illegal);
}

TEST_F(EngineTest, VolumeSlideRampsPerSampleAndLandsOnTheExactFrame) {
    const float value = 0.5f;
    const auto cue = load(writeConstWav(dir, "dc.wav", 2 * Second, value));
    engine->setAttribute(cue.source, Attribute::Volume, 0.2f);
    EventLog log;
    engine->setSync(cue.source, SyncType::Slide, 0, EventLog::record, &log);
    engine->play(cue.mixer, false);
    // Some sound is played first, so that the slide starts in the middle of playback.
    pull(100);
    const int ms = 100, frames = ms * DefaultMixRate / 1000; // 4410
    ASSERT_TRUE(engine->slideAttribute(cue.source, Attribute::Volume, 0.9f, ms));
    EXPECT_TRUE(engine->isSliding(cue.source, Attribute::Volume));
    const auto out = pull(frames + 100);
    // The change per frame at the output: 0.5 * 0.7 / 4410, about 0.00008. The first frame of the
    // slide is already one step up, which is why the last of the 4410 frames lands on the target.
    const double step = value * (0.9 - 0.2) / frames;
    double prev = value * 0.2;
    for (int i = 0; i < frames; ++i) {
        const double v = out[size_t(i) * 2];
        ASSERT_GT(v, prev) << i;
        ASSERT_LE(v - prev, step * 1.001) << i;
        prev = v;
    }
    EXPECT_FLOAT_EQ(out[size_t(frames - 2) * 2] + float(step), value * 0.9f);
    EXPECT_FLOAT_EQ(out[size_t(frames - 1) * 2], value * 0.9f); // the last frame: on target
    // The slide is over as soon as its last frame is mixed; the event about it still waits for
    // deliverEvents.
    EXPECT_FALSE(engine->isSliding(cue.source, Attribute::Volume));
    engine->deliverEvents();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].data, 0u); // the volume
    float v = 0;
    engine->getAttribute(cue.source, Attribute::Volume, &v);
    EXPECT_FLOAT_EQ(v, 0.9f);
}

TEST_F(EngineTest, VolumeSlideToMinusOneFadesOutAndStops) {
    const auto cue = load(writeConstWav(dir, "dc.wav", 3 * Second, 0.5f));
    EventLog log;
    engine->setSync(cue.source, SyncType::Slide, 0, EventLog::record, &log, SyncOnce);
    engine->play(cue.mixer, false);
    pull(64);
    // A target of -1 is not a level: the volume goes to 0 and the source then stops.
    engine->slideAttribute(cue.source, Attribute::Volume, -1, 50);
    const int frames = 50 * DefaultMixRate / 1000;
    const auto out = pull(frames + 2000);
    // 50 ms are 2205 frames, so one step is about 0.0002 and the first frame is still close to
    // 0.5. A cut would show here.
    EXPECT_GT(out[0], 0.49f);
    EXPECT_EQ(out[size_t(frames - 1) * 2], 0.0f);
    for (size_t i = size_t(frames); i < out.size() / 2; ++i)
        ASSERT_EQ(out[i * 2], 0.0f);
    EXPECT_EQ(engine->isActive(cue.source), Active::Stopped);
    engine->deliverEvents();
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Stopped); // ended and freed
}

TEST_F(EngineTest, PanLowersTheOtherSideAndLevelsReadPeaks) {
    const auto cue = load(writeConstWav(dir, "dc.wav", Second, 0.5f));
    engine->setAttribute(cue.source, Attribute::Pan, 0.5f); // left at half
    engine->play(cue.mixer, false);
    const auto out = pull(2048);
    EXPECT_FLOAT_EQ(out[100 * 2], 0.25f);
    EXPECT_FLOAT_EQ(out[100 * 2 + 1], 0.5f);
    Levels l;
    ASSERT_TRUE(engine->level(cue.mixer, &l));
    // Levels are given on a scale where 1.0 is 32768: 0.25 reads 8192 on the left and 0.5 reads
    // 16384 on the right.
    EXPECT_NEAR(l.left, 8192, 2);
    EXPECT_NEAR(l.right, 16384, 2);
    engine->stopChannel(cue.mixer);
    // Another period has to be mixed after the stop before the silent level is read.
    pull(256);
    engine->level(cue.mixer, &l);
    EXPECT_EQ(l.left + l.right, 0);
}

TEST_F(EngineTest, LogarithmicCurveMapsHalfVolumeToMinus50dB) {
    const auto cue = load(writeConstWav(dir, "dc.wav", Second, 1.0f));
    engine->setLogVolumeCurve(true);
    engine->setAttribute(cue.source, Attribute::Volume, 0.5f);
    engine->play(cue.mixer, false);
    const auto out = pull(512);
    // The file holds 1.0, so the output is the gain itself. A linear curve would give about -6 dB
    // here. Index 200 is the left sample of frame 100.
    EXPECT_NEAR(20 * std::log10(out[200]), -50.0, 0.01);
}

// An output that goes away while a period is being mixed: the main thread
// takes the card's mixers over only once that period is done, and a render
// still called afterwards mixes nothing.
TEST_F(EngineTest, AnOutputLostInsideAPeriodIsTakenOverWhenThePeriodEnds) {
    const auto cue = load(writeConstWav(dir, "tone.wav", Second * 5, 0.5f));
    engine->play(cue.mixer, false);
    int lost = 0;
    engine->setDeviceLostHandler([&](int, const std::string&) { ++lost; });
    {
        // The inner block limits the life of the helper thread, so that it is gone before the
        // engine is used from the main thread alone.
        HeldMixThread mixThread(*engine, *device, cue.source);
        ASSERT_TRUE(mixThread.attached());
        ASSERT_TRUE(mixThread.hold());
        // The order matters: the period must already be held when the output is lost, and the
        // release must be arranged before deliverEvents, which waits for that period to end and
        // could not return otherwise.
        device->loseOutput();
        mixThread.letGoAfter(300);
        engine->deliverEvents();
        EXPECT_EQ(lost, 1);
        EXPECT_FALSE(mixThread.held()) << "the mixers were taken over inside the period";
    }
    EXPECT_TRUE(engine->stop()); // carried out at once on the main thread
    // The reference keeps the returned vector alive until the end of the scope.
    const auto& out = pull(256);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    // Losing the output and stopping do not free the mixer: its handle is still valid and can be
    // freed by its owner.
    EXPECT_TRUE(engine->freeChannel(cue.mixer));
}

TEST_F(EngineTest, StopAllStopsEveryMixerOfTheCard) {
    const auto a = load(writeConstWav(dir, "a.wav", Second, 0.5f));
    const auto b = load(writeConstWav(dir, "b.wav", Second, 0.25f));
    engine->play(a.mixer, false);
    engine->play(b.mixer, false);
    // The mixers are added together: 0.5 + 0.25.
    EXPECT_FLOAT_EQ(pull(256)[0], 0.75f);
    ASSERT_TRUE(engine->stop());
    // Silent once the 5 ms ramp from the last level is done.
    const auto out = pull(512);
    const size_t ramp = Second * 5 / 1000;
    // The ramp falls by about 0.75 / 220 = 0.0034 per frame, so the first frame stays within 0.01
    // of the old level.
    EXPECT_LT(0.75f - out[0], 0.01f) << "cut off";
    // Here i counts samples, two to a frame, so 2 * ramp is the start of frame 220.
    for (size_t i = 2 * ramp; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
    engine->deliverEvents();
    EXPECT_EQ(engine->isActive(a.mixer), Active::Stopped);
    EXPECT_EQ(engine->isActive(b.mixer), Active::Stopped);
}

TEST_F(EngineTest, FreeingTheSourceEndsItsMixer) {
    const auto cue = load(writeConstWav(dir, "dc.wav", Second, 0.5f));
    engine->play(cue.mixer, false);
    pull(256);
    ASSERT_TRUE(engine->freeChannel(cue.source));
    // Freeing is not a pause: there is no ramp, and the very next sample is silent.
    for (float v : pull(512))
        ASSERT_EQ(v, 0.0f);
    engine->deliverEvents();
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Stopped);
    // The mixer was freed when it ended, so its handle is refused a second time.
    EXPECT_FALSE(engine->freeChannel(cue.mixer)); // already gone
}

TEST_F(EngineTest, BadFilesAreRefusedWithAnError) {
    EXPECT_EQ(engine->createFileSource(dir.path("missing.wav").toStdString()), 0u);
    EXPECT_EQ(engine->lastError(), Error::FileOpen);
    const QString junk = dir.write("junk.mp3", QByteArray(5000, 'x'));
    EXPECT_EQ(engine->createFileSource(junk.toStdString()), 0u);
    // Only failure is required here; which error a damaged file gives is left open.
    EXPECT_NE(engine->lastError(), Error::Ok);
    EXPECT_EQ(engine->createMidiSource(junk.toStdString()), 0u);
    // A number that was never given out as a handle must be refused, not crash.
    EXPECT_FALSE(engine->play(12345, false));
    EXPECT_EQ(engine->lastError(), Error::Handle);
}

TEST_F(EngineTest, DspSeesFloatSamplesWithItsUserValue) {
    const auto cue = load(writeConstWav(dir, "dc.wav", Second, 0.5f));
    // Static so that the lambda needs no capture; the user pointer is what carries the caller's
    // data to it.
    static void* seen = nullptr;
    int token = 0;
    engine->addDsp(
        cue.source,
        [](DspHandle, Handle, float* s, int frames, int channels, void* user) {
            seen = user;
            // The samples are interleaved, so there are frames * channels of them, and they are
            // changed in place.
            for (int i = 0; i < frames * channels; ++i)
                s[i] *= 2;
        },
        &token, 1);
    engine->play(cue.mixer, false);
    // 0.5 from the file, doubled by the callback.
    EXPECT_FLOAT_EQ(pull(256)[10], 1.0f);
    EXPECT_EQ(seen, &token);
}

TEST_F(EngineTest, RemovedSyncsStayQuietAndOtherChannelsKeepTheirOwn) {
    const auto a = load(writeIndexWav(dir, "a.wav", 3000));
    const auto b = load(writeIndexWav(dir, "b.wav", 3000));
    EventLog log;
    const SyncHandle gone =
        engine->setSync(a.source, SyncType::Position, 1000, EventLog::record, &log);
    engine->setSync(b.source, SyncType::Position, 2000, EventLog::record, &log);
    ASSERT_TRUE(engine->removeSync(a.source, gone));
    EXPECT_FALSE(engine->removeSync(b.source, gone));
    engine->play(a.mixer, false);
    engine->play(b.mixer, false);
    // Passes both positions, 1000 and 2000, but stays short of the end at 3000. A removed sync
    // that still fired would add a second entry.
    pull(2500);
    engine->deliverEvents();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].channel, b.source);
    EXPECT_EQ(log.entries[0].data, 2000u);
}

// A source added with InputFollows sounds from the frame at which the one
// before it plays to its end, at that one's level.
TEST_F(EngineTest, AFollowingSourceTakesOverOnTheFrameItsPredecessorEnds) {
    // Different lengths, 3000 and 5000, make the join and the end at 8000 easy to tell apart.
    const auto cue = load(writeIndexWav(dir, "a.wav", 3000));
    const Handle next = engine->createFileSource(writeIndexWav(dir, "b.wav", 5000).toStdString());
    ASSERT_TRUE(engine->addInput(cue.mixer, next, InputFreeWithMixer | InputFollows));
    EventLog log;
    engine->setSync(cue.source, SyncType::End, 0, EventLog::record, &log);
    engine->setAttribute(cue.source, Attribute::Volume, 0.5f);
    engine->play(cue.mixer, false);
    const auto out = pull(9000);
    // Output frame 3000 must be frame 0 of the second file, with no gap and no overlap. The volume
    // was set on the first source only, yet 0.5 applies to both.
    for (int f = 0; f < 8000; ++f)
        ASSERT_EQ(out[size_t(f) * 2], 0.5f * IndexValue(f < 3000 ? f : f - 3000, 0)) << f;
    EXPECT_EQ(out[8000 * 2], 0.0f);
    engine->deliverEvents();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].data, 1u); // followed
    // The handover is reported before the old source is freed, while both handles are still valid.
    engine->followerTookOver(cue.source, next);
    engine->freeChannel(cue.source);
    pull(256);
    engine->deliverEvents();
    EXPECT_EQ(engine->isActive(cue.mixer), Active::Stopped); // ended with the follower
}

// A source stopped or faded out before its end ends the sound: what follows
// it never sounds, and the mixer ends.
TEST_F(EngineTest, AFollowingSourceStaysSilentWhenItsPredecessorIsStopped) {
    for (const bool fade : {false, true}) {
        SCOPED_TRACE(fade ? "faded out" : "stopped at a position");
        const auto cue = load(writeConstWav(dir, "a.wav", 3000, 0.5f));
        const Handle next =
            engine->createFileSource(writeConstWav(dir, "b.wav", 5000, 0.25f).toStdString());
        ASSERT_TRUE(engine->addInput(cue.mixer, next, InputFreeWithMixer | InputFollows));
        if (!fade)
            engine->setSync(cue.source, SyncType::Position, 2000, nullptr, nullptr, 0,
                            [](SyncContext& ctx) { ctx.stop(); });
        engine->play(cue.mixer, false);
        pull(1000);
        // 10 ms are 441 frames, so the fade that starts at frame 1000 is over well before the file
        // would end at 3000.
        if (fade) engine->slideAttribute(cue.source, Attribute::Volume, -1, 10);
        const auto out = pull(8000);
        // The first 1000 frames were pulled earlier, so f = 2000 is frame 3000 of the sound, just
        // where the second file would have begun. The rest of the block covers its whole length.
        for (size_t f = 2000; f < out.size() / 2; ++f)
            ASSERT_EQ(out[f * 2], 0.0f) << f;
        engine->deliverEvents();
        EXPECT_EQ(engine->isActive(cue.mixer), Active::Stopped);
    }
}
