// SPDX-License-Identifier: GPL-3.0-or-later
// GO in the playback core: from the play command to the end of the first
// device period that carries the cue's sound (256-frame null device, no
// window). The sound must start on the first frame of that period.
#include "bench/benchshow.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/playback/playbackengine.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// One Independent cue on a stereo null card, played by the engine with a
// stepped clock. loop: the cue's Loop column.
struct OneCueRig {
    explicit OneCueRig(const QString& file, const char* loop = "0") {
        auto nulls = std::make_unique<audio::NullBackend>(std::vector<int>{2});
        audio::NullBackend* b = nulls.get();
        engine = std::make_unique<audio::AudioEngine>(std::move(nulls));
        engine->init(1);
        device = b->device(0);
        channels = std::make_unique<ChannelSetup>(*engine);
        data.resize(1);
        const std::pair<int, const char*> cells[] = {
            {Col::LevelL, "100"},  {Col::LevelR, "100"},   {Col::Level2L, "100"},
            {Col::Level2R, "100"}, {Col::FadeIn, "0"},     {Col::FadeTime, "0"},
            {Col::FadeOut, "0"},   {Col::CueType, "2"},    {Col::Advance, "0"},
            {Col::Reverb1, "-20"}, {Col::Reverb2, "1000"}, {Col::StartTime, "0"},
            {Col::StopTime, "0"},  {Col::Stereo, "1"},     {Col::Loop, loop}};
        for (const auto& [col, text] : cells)
            data.set(0, col, text);
        data.set(0, Col::File, file);
        pb = std::make_unique<PlaybackEngine>(*engine, *channels, data, view, timers);
        std::array<int, PlaybackEngine::TriggerKeys> keys;
        keys.fill(-1);
        pb->showLoaded(keys, false, false);
    }
    ~OneCueRig() {
        engine->free();
        pb.reset();
    }

    std::unique_ptr<audio::AudioEngine> engine;
    audio::NullDevice* device = nullptr;
    std::unique_ptr<ChannelSetup> channels;
    CueData data;
    PlaybackView view;
    TimerList timers{TimerList::Clock::Stepped};
    std::unique_ptr<PlaybackEngine> pb;
};
} // namespace

static void BM_GoCoreToFirstPeriod(benchmark::State& state) {
    QTemporaryDir dir;
    OneCueRig rig(writeBenchWav(dir.filePath("go.wav")));
    PlaybackEngine& pb = *rig.pb;
    audio::AudioEngine& engine = *rig.engine;
    audio::NullDevice* device = rig.device;
    for (auto _ : state) {
        state.PauseTiming();
        pb.StopPlay(0);
        device->render(256);
        engine.deliverEvents();
        pb.gridSelect(0); // prepared: loaded and decoded ahead
        state.ResumeTiming();
        pb.btnPlayClick();
        const std::vector<float>& out = device->render(256);
        if (out[0] == 0.0f) state.SkipWithError("the sound did not start on the first frame");
    }
}
BENCHMARK(BM_GoCoreToFirstPeriod)->Unit(benchmark::kMillisecond);

// A playlist cue moving on when its next entry was not opened ahead in time
// (the run timer never ticks here): the end handler of an entry, from the
// end event's delivery to the next entry playing (opened, effects and mixer
// set up, level handed over); the sound pauses for this long, plus the
// event's wake-up. An entry opened ahead follows without a pause
// (playlist_gap_frames). WAV entries: a compressed file adds its load time
// (load_ms_10min_mp3).
static void BM_PlaylistNextEntry(benchmark::State& state) {
    QTemporaryDir dir;
    const QString wav = writeBenchWav(dir.filePath("entry.wav"));
    const QString list = dir.filePath("list.m3u");
    {
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        f.write((wav + "\n" + wav + "\n").toUtf8());
    }
    OneCueRig rig(list, "1");
    PlaybackEngine& pb = *rig.pb;
    audio::AudioEngine& engine = *rig.engine;
    audio::NullDevice* device = rig.device;
    pb.gridSelect(0);
    pb.btnPlayClick();
    for (auto _ : state) {
        state.PauseTiming();
        const audio::Handle entry = pb.rowAudio(0).CueSource;
        while (engine.isActive(entry) != audio::Active::Stopped)
            device->render(256);
        state.ResumeTiming();
        engine.deliverEvents();
        if (pb.rowAudio(0).CueSource == entry || !pb.rowState(0).CuePlaying)
            state.SkipWithError("the next entry did not start");
    }
}
BENCHMARK(BM_PlaylistNextEntry)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
