// SPDX-License-Identifier: GPL-3.0-or-later
// A cue with the power text "13" (relay 3 on at its start): from firing it
// to the three bytes FE 01 0A whole at the far end of a serial line (a socat
// pty pair, a fake relay controller answering at the far end).
#include "bench/benchquick.h"
#include "bench/benchwav.h"
#include "power/fakerelay.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/control/powerconnection.h"
#include "tavrel/playback/playbackengine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>

// Connects a PowerConnection to a fake relay controller over a pty pair, then builds a one-cue
// playback engine that reaches it through PlaybackLinks. Each round stops the cue, selects it
// again, fires it and waits until the fake relay has recorded another command. The time runs from
// just before the play command to the relay's own time stamp, and the median of the rounds is
// printed. The relay has to be there before setup(), since the run goes on only if the port is
// open afterwards.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PtyPair pair;
    if (!pair.ok()) {
        std::fprintf(stderr, "power_bench: socat made no pty pair\n");
        return 1;
    }
    FakeRelay relay(pair.far());
    // Whatever port name is asked for, the near end of the pty pair is returned, so the COM1 below
    // never names a real port.
    PowerConnection power([&](const QString&) { return pair.near(); }, nullptr);
    power.ComPort = QStringLiteral("COM1");
    bool powerCues = true;
    power.setup(powerCues);
    if (!relay.ok() || !power.port().isOpen()) {
        std::fprintf(stderr, "power_bench: the relay controller did not answer\n");
        return 1;
    }

    QTemporaryDir dir;
    auto nulls = std::make_unique<audio::NullBackend>(std::vector<int>{2});
    // The engine takes ownership of the backend in the move below; this pointer is kept to render
    // periods by hand and is good only while the engine holds the backend.
    audio::NullBackend* backend = nulls.get();
    audio::AudioEngine engine(std::move(nulls));
    engine.init(1);
    ChannelSetup channels(engine);
    CueData data;
    data.resize(1);
    const std::pair<int, QString> cells[] = {
        {Col::LevelL, "100"},  {Col::LevelR, "100"},
        {Col::Level2L, "100"}, {Col::Level2R, "100"},
        {Col::FadeIn, "0"},    {Col::FadeTime, "0"},
        {Col::FadeOut, "0"},   {Col::CueType, "0"},
        {Col::Advance, "0"},   {Col::Reverb1, "-20"},
        {Col::StartTime, "0"}, {Col::StopTime, "0"},
        {Col::Stereo, "1"},    {Col::Loop, "0"},
        {Col::Power, "13"},    {Col::File, writeBenchWav(dir.filePath("cue.wav"))}};
    for (const auto& [col, text] : cells)
        data.set(0, col, text);
    PlaybackView view;
    TimerList timers{TimerList::Clock::Stepped};
    PlaybackLinks links;
    // A plain pointer: power is declared before the engine and so outlives it.
    links.power = &power;
    PlaybackEngine pb(engine, channels, data, view, timers, links);
    std::array<int, PlaybackEngine::TriggerKeys> keys;
    keys.fill(-1);
    pb.showLoaded(keys, true, false);

    std::vector<double> ms;
    const int count = benchCount(40, 2);
    for (int i = 0; i < count; ++i) {
        // Stopping, rendering one period and delivering the events clears away the previous round
        // before the cue is selected again, so that none of this work falls into the timed part.
        pb.StopPlay(0);
        backend->device(0)->render(256);
        engine.deliverEvents();
        pb.gridSelect(0);
        power.port().drain(); // the last command's reply wait is over
        // Counted before the cue is fired: a command arriving before the count was taken would go
        // unnoticed, and the loop would run into its 5 s limit.
        const size_t before = relay.commandTimes().size();
        const auto start = std::chrono::steady_clock::now();
        pb.btnPlayClick();
        // Spins without running Qt's event loop, so the command has to be sent and recorded
        // without this thread's help.
        while (relay.commandTimes().size() == before) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                std::fprintf(stderr, "power_bench: no relay command arrived\n");
                return 1;
            }
            std::this_thread::yield();
        }
        // The relay's stamp is used, not the time at which this loop noticed it, so the polling
        // adds nothing to the figure.
        const auto arrived = relay.commandTimes().back();
        ms.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
    }
    engine.free();
    std::sort(ms.begin(), ms.end());
    // With an even count this is the upper of the two middle values: index 20 of 40.
    std::printf("power_cue_to_bytes_ms %.3f\n", ms[ms.size() / 2]);
    return 0;
}
