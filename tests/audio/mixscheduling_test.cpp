// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling of the engine's threads on real cards: SDL's dummy driver and
// our ALSA output through ALSA's JACK plugin on a private server. Where this
// process may use real-time scheduling (root, or the audio group's limits),
// the mixing thread runs SCHED_FIFO; a refusal is the program test's
// (scriptedrun_test.cpp), which runs tavrel without those rights.
#include "support/jackserver.h"
#include "support/testdir.h"
#include "tavrel/audio/alsadevice.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/audio/sdldevice.h"
#include "testmedia.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

using namespace audio;

namespace {

// Asked on a thread that then ends.
bool mayUseRealtime() {
    bool may = false;
    std::thread([&may] { may = makeRealtime(currentThreadId(), MixPriority).granted; }).join();
    return may;
}

// The ALSA PCM "jack" (alsa-plugins): the server's system:playback ports.
class AlsaJackPcm : public DeviceBackend {
public:
    std::vector<DeviceInfo> list() override { return {{"ALSA (jack)", true}}; }
    std::unique_ptr<AudioDevice> create(int) override {
        return std::make_unique<AlsaDevice>("jack");
    }
};

template <typename Pred> bool waitFor(Pred done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

} // namespace

TEST(MixScheduling, EachCardsMixThreadRunsSchedFifoAndSaysSoOnceBeforeItsFirstPeriod) {
    if (!mayUseRealtime()) GTEST_SKIP() << "this process may not use real-time scheduling";
    for (const bool alsa : {false, true}) {
        SCOPED_TRACE(alsa ? "ALSA" : "SDL");
        std::unique_ptr<JackServer> server;
        std::unique_ptr<DeviceBackend> backend = std::make_unique<SdlBackend>();
        if (alsa) {
            server = std::make_unique<JackServer>(256, 48000);
            if (!server->running()) GTEST_SKIP() << server->whyNot().toStdString();
            server->useInThisProcess();
            backend = std::make_unique<AlsaJackPcm>();
        }
        AudioEngine engine(std::move(backend));
        int told = 0;
        engine.setDeviceSchedulingHandler([&](int card) {
            EXPECT_EQ(card, 1);
            ++told;
        });
        ASSERT_TRUE(engine.init(1)) << engine.deviceError();
        const AudioDevice* device = engine.deviceObject(1);
        EXPECT_EQ(device->schedulingRefusal(), "");
        ASSERT_TRUE(waitFor([&] {
            engine.deliverEvents();
            return told > 0;
        }));
        ThreadScheduling s;
        ASSERT_TRUE(device->mixScheduling(&s));
        EXPECT_EQ(s.policy, SCHED_FIFO) << s.text();
        EXPECT_EQ(s.priority, MixPriority);
        EXPECT_FALSE(device->serverSchedules());
        // Above ordinary programs, below the mixing: nice, not real-time.
        EXPECT_EQ(engine.decoderScheduling().policy, SCHED_OTHER);
        EXPECT_EQ(engine.decoderScheduling().nice, DecoderNice);
        EXPECT_TRUE(engine.memoryLock().granted) << engine.memoryLock().refusal;

        // It plays on that thread, and tells its scheduling only once.
        TestDir dir;
        const Handle src = engine.createFileSource(
            writeConstWav(dir, "cue.wav", engine.mixRate() / 5, 0.3f).toStdString());
        const Handle mixer = engine.createMixer(2, MixerEnd);
        ASSERT_TRUE(mixer && engine.addInput(mixer, src, InputFreeWithMixer));
        ASSERT_TRUE(engine.play(mixer, true));
        EXPECT_TRUE(waitFor([&] {
            engine.deliverEvents();
            return engine.isActive(mixer) == Active::Stopped;
        }));
        EXPECT_EQ(told, 1);
        engine.free();
    }
}

// The JACK output does not ask: its process thread runs as the server has
// it, real-time on a real-time server, and says so.
TEST(MixScheduling, TheJackOutputTellsTheSchedulingTheServerGaveIt) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    AudioEngine engine(std::make_unique<JackBackend>(testClientName("tavrel")));
    int told = 0;
    engine.setDeviceSchedulingHandler([&](int) { ++told; });
    ASSERT_TRUE(engine.init(1)) << engine.deviceError();
    ASSERT_TRUE(waitFor([&] {
        engine.deliverEvents();
        return told > 0;
    }));
    const AudioDevice* device = engine.deviceObject(1);
    ThreadScheduling s;
    ASSERT_TRUE(device->mixScheduling(&s));
    EXPECT_TRUE(device->serverSchedules());
    EXPECT_EQ(device->schedulingRefusal(), "");
    EXPECT_EQ(s.realtime(), server.realtime()) << s.text();
    if (server.realtime()) {
        EXPECT_LT(s.priority, 10) << "below the server's own thread";
    }
}
