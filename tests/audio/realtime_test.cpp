// SPDX-License-Identifier: GPL-3.0-or-later
// Through real threads: the SDL dummy driver (SDL_AUDIODRIVER=dummy) and the
// Qt event loop. These wait for events with generous limits; nothing is timed.
#include "support/testapp.h"
#include "support/testdir.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/qtaudioevents.h"
#include "testmedia.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace audio;

namespace {

struct Ended {
    std::vector<Handle> channels;
    static void proc(SyncContext& ctx) {
        static_cast<Ended*>(ctx.user)->channels.push_back(ctx.channel);
    }
};

template <typename Pred> bool waitFor(Pred done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
} // namespace

TEST(RealtimeAudio, SdlDummyCardPlaysACueToItsEndAndEventsArriveOnTheQtThread) {
    testApp();
    qputenv("SDL_AUDIODRIVER", "dummy");
    TestDir dir;
    AudioEngine engine; // SDL output
    QtAudioEvents bridge(engine);
    ASSERT_FALSE(engine.devices().empty());
    ASSERT_TRUE(engine.init(1));
    EXPECT_GE(engine.speakers(), 1);
    const Handle src = engine.createFileSource(
        writeConstWav(dir, "cue.wav", DefaultMixRate * 3 / 2, 0.3f).toStdString());
    ASSERT_NE(src, 0u);
    const Handle mixer = engine.createMixer(engine.speakers(), MixerEnd | MixerAutoFree);
    ASSERT_TRUE(engine.addInput(mixer, src, InputFreeWithMixer));
    engine.update(mixer);
    Ended ended;
    engine.setSync(src, SyncType::End, 0, Ended::proc, &ended);
    engine.setSync(mixer, SyncType::End, 0, Ended::proc, &ended);
    ASSERT_TRUE(engine.play(mixer, false)); // past the first second: the worker decodes ahead
    ASSERT_TRUE(waitFor([&] { return ended.channels.size() == 2; }));
    EXPECT_EQ(ended.channels[0], src); // in the order they happened
    EXPECT_EQ(ended.channels[1], mixer);
    EXPECT_TRUE(waitFor([&] { return engine.isActive(mixer) == Active::Stopped; }));
    engine.free();
}
