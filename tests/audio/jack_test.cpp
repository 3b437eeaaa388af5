// SPDX-License-Identifier: GPL-3.0-or-later
// The engine on a real JACK server (jackd, dummy driver, one per test) with a
// recording client listening to tavrel's ports. Cycles are counted, never
// timed; waits have generous limits.
#include "support/jackserver.h"
#include "support/testapp.h"
#include "support/testdir.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/audio/jackrequest.h"
#include "tavrel/audio/outputchoice.h"
#include "tavrel/audio/qtaudioevents.h"
#include "tavrel/audio/sdldevice.h"
#include "testmedia.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace audio;

namespace {

// A server of its own, the engine on it with a tone ready to play, and the
// recorder connected to tavrel's ports.
struct JackOutput : ::testing::Test {
    TestDir dir;
    JackServer server{256};
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<JackRecorder> recorder;
    Handle mixer = 0;

    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
        server.useInThisProcess();
        engine =
            std::make_unique<AudioEngine>(std::make_unique<JackBackend>(testClientName("tavrel")));
        ASSERT_EQ(engine->devices().size(), 1u);
        ASSERT_TRUE(engine->init(1)) << engine->deviceError();
        ASSERT_EQ(engine->speakers(), 2); // the dummy driver's two playback ports
        const Handle src = engine->createFileSource(
            writeConstWav(dir, "tone.wav", DefaultMixRate * 10, 0.25f).toStdString());
        ASSERT_NE(src, 0u);
        mixer = engine->createMixer(2, MixerEnd);
        ASSERT_TRUE(engine->addInput(mixer, src, InputFreeWithMixer));
        recorder = std::make_unique<JackRecorder>(2);
        ASSERT_TRUE(recorder->ok());
        ASSERT_TRUE(recorder->connect());
        for (const char* n : {"1", "2"}) {
            const auto to = recorder->connectionsOf(testClientName("tavrel") + ":out_" + n);
            EXPECT_NE(std::find(to.begin(), to.end(), std::string("system:playback_") + n),
                      to.end())
                << "out_" << n << " is not connected to the system playback";
        }
        // A few cycles of silence first: nothing sounds before the play.
        ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder->cycles() >= 4; }, 20000));
        ASSERT_EQ(recorder->firstSoundCycle(), -1);
    }

    // Plays the tone; returns the cycles recorded before and after the call.
    std::pair<int64_t, int64_t> play() {
        const int64_t before = recorder->cycles();
        EXPECT_TRUE(engine->play(mixer, true));
        return {before, recorder->cycles()};
    }
};

} // namespace

TEST_F(JackOutput, APlaySoundsInTheCycleAfterTheCallAndStopAllIsSilentFromTheNextCycle) {
    const auto [before, after] = play();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder->firstSoundCycle() >= 0; }, 20000));
    // The cycle running during the call, or at the latest the one after it.
    EXPECT_GE(recorder->firstSoundCycle(), before);
    EXPECT_LE(recorder->firstSoundCycle(), after + 1);

    ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder->cycles() >= after + 8; }, 20000));
    const int64_t stopCalled = recorder->cycles();
    ASSERT_TRUE(engine->stop());
    const int64_t stopReturned = recorder->cycles();
    ASSERT_TRUE(
        JackRecorder::waitFor([&] { return recorder->cycles() >= stopReturned + 8; }, 20000));
    EXPECT_GE(recorder->lastSoundCycle(), stopCalled - 1); // it sounded up to the stop
    EXPECT_LE(recorder->lastSoundCycle(), stopReturned);   // and not after the next cycle
    EXPECT_EQ(recorder->oddCycles(), 0);                   // the server's period throughout
}

TEST_F(JackOutput, AServerThatDiesLeavesTheEngineRunningAndTellsTheMainThreadWhy) {
    testApp();
    QtAudioEvents bridge(*engine);
    std::vector<std::pair<int, std::string>> lost;
    engine->setDeviceLostHandler(
        [&](int card, const std::string& why) { lost.emplace_back(card, why); });
    play();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder->firstSoundCycle() >= 0; }, 20000));
    recorder.reset(); // its client would be lost with the server
    server.kill();
    QElapsedTimer t;
    t.start();
    while (lost.empty() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, 1);
    EXPECT_NE(lost[0].second.find("JACK server went away"), std::string::npos) << lost[0].second;
    EXPECT_TRUE(engine->deviceObject(1)->lost());
    // The engine still answers, however long the show goes on: the commands
    // no output takes any more do not fill up, the cue can be stopped, freed
    // and the engine closed.
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(engine->setAttribute(mixer, Attribute::Volume, float(i % 2))) << i;
    EXPECT_TRUE(engine->stop());
    EXPECT_TRUE(engine->freeChannel(mixer));
    engine->free();
}

TEST(JackChoice, AServerAt48kHzIsTakenAndTheEngineMixesAtItsRate) {
    TestDir dir;
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    std::string why;
    EXPECT_TRUE(JackBackend::usable(testClientName("tavrel"), &why)) << why;
    const auto choice = chooseOutput("auto", testClientName("tavrel"));
    EXPECT_NE(dynamic_cast<JackBackend*>(choice.backend.get()), nullptr) << choice.note;

    const QString tone = writeConstWav(dir, "tone.wav", DefaultMixRate * 10, 0.25f);
    {
        AudioEngine engine(std::make_unique<JackBackend>(testClientName("tavrel")));
        ASSERT_TRUE(engine.init(1)) << engine.deviceError();
        EXPECT_EQ(engine.mixRate(), 48000);
        EXPECT_EQ(engine.deviceObject(1)->periodFrames(), 256);
        const Handle src = engine.createFileSource(tone.toStdString());
        EXPECT_EQ(engine.length(src), 48000 * 10); // ten seconds at the server's rate
        const Handle mixer = engine.createMixer(2, MixerEnd);
        ASSERT_TRUE(engine.addInput(mixer, src, InputFreeWithMixer));
        JackRecorder recorder(2);
        ASSERT_TRUE(recorder.ok() && recorder.connect());
        ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder.cycles() >= 4; }, 20000));
        const int64_t before = recorder.cycles();
        ASSERT_TRUE(engine.play(mixer, true));
        const int64_t after = recorder.cycles();
        ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder.firstSoundCycle() >= 0; }, 20000));
        EXPECT_GE(recorder.firstSoundCycle(), before);
        EXPECT_LE(recorder.firstSoundCycle(), after + 1);
    }
    // An engine that already decoded at 44100 Hz cannot follow the server:
    // the card is refused with the reason.
    AudioEngine engine(std::make_unique<JackBackend>(testClientName("tavrel")));
    ASSERT_NE(engine.createFileSource(tone.toStdString()), 0u);
    EXPECT_FALSE(engine.init(1));
    EXPECT_NE(engine.deviceError().find("48000 Hz"), std::string::npos) << engine.deviceError();
}

TEST(JackChoice, TheSettingPicksTheOutputWhenNoServerRuns) {
    setenv("JACK_DEFAULT_SERVER", "tavrel-tests-no-server", 1);
    struct Case {
        const char* setting;
        bool jack;
        const char* note;
    };
    for (const Case& c :
         {Case{"auto", false, "SDL (auto: no JACK server is running)"},
          Case{"", false, "SDL (auto"}, Case{"SDL", false, "SDL"}, Case{"jack", true, "JACK"},
          Case{"Jack", true, "JACK"}, Case{"ALSA", false, "ALSA"},
          Case{"oss", false, "\"oss\" is not auto, jack, sdl or alsa"}}) {
        const auto choice = chooseOutput(c.setting);
        EXPECT_EQ(dynamic_cast<JackBackend*>(choice.backend.get()) != nullptr, c.jack) << c.setting;
        EXPECT_NE(choice.note.find(c.note), std::string::npos) << c.setting << ": " << choice.note;
    }
    // JACK asked for without a server: the card does not open, and says why.
    AudioEngine engine(std::make_unique<JackBackend>());
    EXPECT_EQ(engine.devices().at(0).name, "JACK (tavrel)");
    EXPECT_FALSE(engine.init(1));
    EXPECT_EQ(engine.deviceError(), "no JACK server is running");
}

namespace {

bool waitUntilAnswering() {
    return JackRecorder::waitFor([] { return jackAnswering(); }, 20000);
}

} // namespace

// A server that hangs (stopped) answers no request: the wait for it is
// bounded, the choice falls back to SDL, a request while one is unanswered is
// refused at once, and once the server goes on it is used again.
TEST(JackHung, AStoppedServerFailsTheOpenInTimeAndIsUsedAgainOnceItGoesOn) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    server.pause();
    QElapsedTimer t;
    t.start();
    const auto choice = chooseOutput("auto", testClientName("tavrel"));
    EXPECT_EQ(dynamic_cast<JackBackend*>(choice.backend.get()), nullptr) << choice.note;
    EXPECT_NE(choice.note.find("SDL (auto: the JACK server is not answering)"), std::string::npos)
        << choice.note;
    EXPECT_LT(t.elapsed(), JackRequestLimitMs + 2000);
    EXPECT_FALSE(jackAnswering());
    t.restart();
    AudioEngine engine(std::make_unique<JackBackend>(testClientName("tavrel")));
    EXPECT_FALSE(engine.init(1));
    EXPECT_EQ(engine.deviceError(), JackDevice::NotAnswering);
    EXPECT_LT(t.elapsed(), JackRequestLimitMs); // refused without a wait of its own

    server.resume();
    ASSERT_TRUE(waitUntilAnswering());
    ASSERT_TRUE(engine.init(1)) << engine.deviceError();
    JackRecorder recorder(2);
    ASSERT_TRUE(recorder.ok() && recorder.connect());
    EXPECT_TRUE(JackRecorder::waitFor([&] { return recorder.cycles() >= 4; }, 20000));
}

// A server that stops while a cue plays: the engine still takes commands, and
// closing it returns within the request limit; the client closes once the
// server goes on.
TEST_F(JackOutput, AServerThatStopsWhilePlayingLetsTheEngineCloseInTime) {
    play();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder->firstSoundCycle() >= 0; }, 20000));
    server.pause();
    for (int i = 0; i < 20000; ++i) // more than the command queue holds: none blocks
        engine->setAttribute(mixer, Attribute::Volume, float(i % 2));
    EXPECT_TRUE(engine->waitForMixThreads(5000));
    QElapsedTimer t;
    t.start();
    engine->free();
    EXPECT_LT(t.elapsed(), JackRequestLimitMs + 2000);
    EXPECT_FALSE(jackAnswering());
    server.resume();
    EXPECT_TRUE(waitUntilAnswering());
    recorder.reset();
}

// A render that takes more processor time than its period is counted, and
// kept with its wall-clock start, its length and its processor.
TEST(JackLatePeriod, ARenderLongerThanItsPeriodIsCountedWithWhenAndWhereItRan) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    const auto now = [](clockid_t c) {
        timespec t{};
        clock_gettime(c, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    const int64_t period = 256 * int64_t(1000000000) / 48000;
    std::atomic<int> slow{0}; // renders still to make slow
    JackDevice device(testClientName("tavrel"));
    std::string error;
    ASSERT_TRUE(device.open(
        256, 48000,
        [&](float* out, int frames) {
            std::fill(out, out + size_t(frames) * 2, 0.0f);
            if (slow.load() == 0) return;
            const int64_t start = now(CLOCK_THREAD_CPUTIME_ID);
            while (now(CLOCK_THREAD_CPUTIME_ID) - start < 2 * period) {
            }
            slow.fetch_sub(1);
        },
        &error))
        << error;
    LatePeriod p;
    EXPECT_FALSE(device.lastLatePeriod(&p));
    const int64_t before = now(CLOCK_REALTIME);
    slow.store(1);
    ASSERT_TRUE(JackRecorder::waitFor([&] { return slow.load() == 0; }, 20000));
    ASSERT_TRUE(JackRecorder::waitFor([&] { return device.lateRenders() >= 1; }, 20000));
    ASSERT_TRUE(device.lastLatePeriod(&p));
    const int64_t after = now(CLOCK_REALTIME);
    // Ours, or one that a busy machine made late since (counted the same way).
    EXPECT_GT(p.cpuNs, period);
    EXPECT_GT(p.wallNs, 0);
    EXPECT_GE(p.startNs, before - period); // it may have begun just before the store
    EXPECT_LE(p.startNs + p.wallNs, after);
    EXPECT_GE(p.cpu, -1);
    EXPECT_GE(device.worstRenderPercent(), 200.0);
    device.close();
}

// The port count and the connections the settings ask for, on a server with
// two playback ports: more outputs than playback ports leave the rest for a
// patchbay, and with auto-connection off none is connected.
TEST(JackPorts, TheOutputsAndTheirConnectionsFollowTheSettings) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    const std::string client = testClientName("tavrel");
    JackRecorder observer(2);
    ASSERT_TRUE(observer.ok());
    const struct {
        JackPorts ports;
        int channels;
        int connected; // out_1..out_<connected> reach system:playback_1..
    } cases[] = {
        {{}, 2, 2},
        {{4, true}, 4, 2},
        {{0, false}, 2, 0},
        {{6, false}, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ports.outputs) + (c.ports.autoConnect ? " auto" : " off"));
        JackDevice device(client, c.ports);
        std::string error;
        ASSERT_TRUE(device.open(256, 0, {}, &error)) << error;
        EXPECT_EQ(device.channels(), c.channels);
        // The server's graph changes at a cycle's boundary: a few cycles on,
        // every connection made at the open is there.
        const int64_t opened = observer.cycles();
        ASSERT_TRUE(JackRecorder::waitFor([&] { return observer.cycles() >= opened + 4; }, 20000));
        const auto connectionsOf = [&](int i) {
            return observer.connectionsOf(client + ":out_" + std::to_string(i));
        };
        for (int i = 1; i <= c.connected; ++i)
            EXPECT_TRUE(JackRecorder::waitFor(
                [&] {
                    return connectionsOf(i) ==
                           std::vector<std::string>{"system:playback_" + std::to_string(i)};
                },
                20000))
                << "out_" << i;
        for (int i = c.connected + 1; i <= c.channels; ++i)
            EXPECT_TRUE(connectionsOf(i).empty()) << "out_" << i << " is connected";
        device.close();
    }
}
