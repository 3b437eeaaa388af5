// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "support/testdir.h"
#include "tavrel/audio/audioengine.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// An engine on null cards (stereo unless told otherwise) that the test pulls
// by hand, and the usual cue: a source in a mixer of its own that ends with
// its source and frees itself.
class EngineTest : public testing::Test {
protected:
    explicit EngineTest(std::vector<int> speakers = {2}) {
        auto b = std::make_unique<audio::NullBackend>(speakers);
        backend = b.get();
        engine = std::make_unique<audio::AudioEngine>(std::move(b));
        EXPECT_TRUE(engine->init(1));
        device = backend->device(0);
    }

    struct Cue {
        audio::Handle source = 0, mixer = 0;
    };
    Cue load(const QString& path, unsigned sourceFlags = 0) {
        Cue c;
        c.source = engine->createFileSource(path.toStdString(), sourceFlags);
        EXPECT_NE(c.source, 0u) << path.toStdString();
        c.mixer = engine->createMixer(device->channels(), audio::MixerEnd | audio::MixerAutoFree);
        EXPECT_TRUE(engine->addInput(c.mixer, c.source, audio::InputFreeWithMixer));
        EXPECT_TRUE(engine->update(c.mixer));
        return c;
    }
    // Pulls frames; returns them interleaved (device channels).
    std::vector<float> pull(int frames) { return device->render(frames); }
    int channels() const { return device->channels(); }

    TestDir dir;
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<audio::AudioEngine> engine;
    audio::NullDevice* device = nullptr;
};

// Records the events a test registers for.
struct EventLog {
    struct Entry {
        audio::SyncHandle sync;
        audio::Handle channel;
        uint64_t data;
    };
    std::vector<Entry> entries;
    static void record(audio::SyncContext& ctx) {
        static_cast<EventLog*>(ctx.user)->entries.push_back({ctx.sync, ctx.channel, ctx.data});
    }
};
