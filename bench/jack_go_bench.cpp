// SPDX-License-Identifier: GPL-3.0-or-later
// A play on the engine, heard on a real JACK server: jackd on the dummy
// driver at 48 kHz, tavrel's output, and a recording client. For each GO:
// JACK's clock at the engine call, and when the recorder heard the first
// non-zero sample (the moment it got that cycle, plus the sample's place in
// the cycle); the difference, in ms, over 30+ GOs at random moments within
// the period. The driver's own playback buffer after the graph is not counted
// (the same for every JACK client). Prints, for tavrel's JACK output,
// go_to_sound_jack_median_ms and go_to_sound_jack_p95_ms at period 256 and
// go_to_sound_jack_128_median_ms and go_to_sound_jack_128_p95_ms at 128; and
// go_to_sound_sdl_alsa_median_ms / _p95_ms for the SDL output through ALSA's
// JACK plugin (period 256), the route of a machine whose SDL has no JACK,
// and go_to_sound_alsa_median_ms / _p95_ms for our own ALSA output on the
// same route. On a busy machine (stress-ng --cpu N, N = the cores, running
// during the GOs): go_to_sound_jack_loaded_p95_ms / _max_ms and
// go_to_sound_alsa_loaded_p95_ms / _max_ms.
// Then the load: 32 cues playing at period 128 on the busy machine
// (jack_32_cues_128_xruns, the periods the server missed,
// jack_32_cues_128_late_renders, those our own mixing made late, and
// jack_32_cues_128_worst_render_pct, the longest render as a share of its
// period, and jack_32_cues_128_stalled_chunks, the chunks of up to 512
// frames in which a cue waited for its decoder); the same 32 cues at period
// 256 on our ALSA output over the JACK plugin (alsa_32_cues_loaded_xruns, the
// cycles the plugin took before they were written); and the processor time of
// the whole process with 8 cues playing at period 256 on a quiet machine
// (jack_8_cues_cpu_percent, of one core). The server
// runs real-time (jackd -R) where the benchmark may use real-time scheduling; where it may not,
// every figure's name begins with "nort_".
#include "benchquick.h"
#include "benchstats.h"
#include "benchwav.h"
#include "cpuload.h"
#include "support/jackserver.h"
#include "tavrel/audio/alsadevice.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/audio/sdldevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace audio;

constexpr int ServerRate = 48000;

enum class Route { Jack, SdlAlsa, Alsa };

// SDL's ALSA output sent by ALSA's JACK plugin straight to the recorder's
// ports: an ~/.asoundrc in a home of its own for this process.
bool routeAlsaToRecorder(const QString& home) {
    QFile f(home + "/.asoundrc");
    if (!f.open(QIODevice::WriteOnly)) return false;
    const std::string recorder = testClientName("recorder");
    f.write(("pcm.!default {\n  type jack\n  playback_ports { 0 " + recorder + ":in_1 1 " +
             recorder + ":in_2 }\n}\n")
                .c_str());
    f.close();
    setenv("HOME", qPrintable(home), 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    return true;
}

std::unique_ptr<DeviceBackend> makeBackend(Route route) {
    if (route == Route::Jack) return std::make_unique<JackBackend>(testClientName("tavrel"));
    if (route == Route::SdlAlsa) return std::make_unique<SdlBackend>();
    return std::make_unique<AlsaBackend>();
}

// Whether the servers ran real-time (all of them, or the figures say not).
bool realtimeServers = true;

// GO to sound in ms for `count` GOs on a server of the given period, on a
// busy machine when `loaded`; empty when something failed (said on stderr).
std::vector<double> measure(int period, int count, const QString& tone, Route route,
                            const QString& home, bool loaded) {
    JackServer server(period, ServerRate);
    if (!server.running()) {
        std::fprintf(stderr, "jack_go_bench: %s\n", qPrintable(server.whyNot()));
        return {};
    }
    realtimeServers &= server.realtime();
    server.useInThisProcess();
    if (route != Route::Jack && !routeAlsaToRecorder(home)) return {};
    JackRecorder recorder(2); // before the output: ALSA's plugin connects to it
    AudioEngine engine(makeBackend(route));
    if (!engine.init(1)) {
        std::fprintf(stderr, "jack_go_bench: %s\n", engine.deviceError().c_str());
        return {};
    }
    std::fprintf(stderr, "jack_go_bench: %d Hz, period %d\n", engine.deviceObject(1)->rate(),
                 engine.deviceObject(1)->periodFrames());
    if (engine.mixRate() != ServerRate)
        std::fprintf(stderr, "jack_go_bench: the output runs at %d Hz\n", engine.mixRate());
    const Handle src = engine.createFileSource(tone.toStdString());
    const Handle mixer = engine.createMixer(2, 0);
    if (!src || !mixer || !engine.addInput(mixer, src, InputFreeWithMixer) || !recorder.ok() ||
        (route == Route::Jack && !recorder.connect())) {
        std::fprintf(stderr, "jack_go_bench: cannot set up the cue or the recorder\n");
        return {};
    }
    std::unique_ptr<CpuLoad> load;
    if (loaded && !(load = std::make_unique<CpuLoad>())->running()) return {};
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(2000, 12000); // us: any phase of the period
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        // Silent for 3 whole cycles: whatever the route still held of the
        // last GO has been heard, so the next first sound is this GO's.
        engine.pause(mixer);
        if (!JackRecorder::waitFor(
                [&] { return recorder.cycles() >= recorder.lastSoundCycle() + 4; }, 10000)) {
            std::fprintf(stderr, "jack_go_bench: the pause was not heard\n");
            return {};
        }
        recorder.resetSound();
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const int64_t called = recorder.now();
        engine.play(mixer, true);
        if (!JackRecorder::waitFor([&] { return recorder.firstSoundUsecs() >= 0; }, 10000)) {
            std::fprintf(stderr, "jack_go_bench: a GO was not heard\n");
            return {};
        }
        ms.push_back(double(recorder.firstSoundUsecs() - called) / 1000.0);
    }
    return ms;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Load {
    bool ok = false;
    int64_t xruns = 0, lateRenders = 0, stalledChunks = 0;
    double worstRenderPct = 0, cpuPercent = 0;
};

// `cues` cues of the tone playing together for `seconds` on a server of the
// given period, on a busy machine when `loaded`.
Load playMany(int period, int cues, double seconds, const QString& tone, bool loaded,
              Route route = Route::Jack, const QString& home = {}) {
    JackServer server(period, ServerRate);
    if (!server.running()) {
        std::fprintf(stderr, "jack_go_bench: %s\n", qPrintable(server.whyNot()));
        return {};
    }
    realtimeServers &= server.realtime();
    server.useInThisProcess();
    if (route != Route::Jack && !routeAlsaToRecorder(home)) return {};
    JackRecorder recorder(2); // ALSA's plugin connects to it
    AudioEngine engine(makeBackend(route));
    if (!engine.init(1)) {
        std::fprintf(stderr, "jack_go_bench: %s\n", engine.deviceError().c_str());
        return {};
    }
    std::vector<Handle> mixers;
    for (int i = 0; i < cues; ++i) {
        const Handle src = engine.createFileSource(tone.toStdString());
        const Handle mixer = engine.createMixer(2, 0);
        if (!src || !mixer || !engine.addInput(mixer, src, InputFreeWithMixer)) return {};
        engine.setAttribute(mixer, Attribute::Volume, 1.0f / float(cues));
        mixers.push_back(mixer);
    }
    std::unique_ptr<CpuLoad> load;
    if (loaded && !(load = std::make_unique<CpuLoad>())->running()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the graph settles
    const AudioDevice* device = engine.deviceObject(1);
    const int64_t xrunsBefore = device->xruns();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (Handle m : mixers)
        engine.play(m, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Load l;
    l.ok = true;
    l.xruns = device->xruns() - xrunsBefore;
    l.lateRenders = device->lateRenders();
    l.stalledChunks = engine.stalledChunks(1);
    l.worstRenderPct = device->worstRenderPercent();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    l.cpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
    engine.free();
    return l;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    if (writeBenchWav(tone, DefaultMixRate * 10, 0.25f).isEmpty()) return 1;
    const int count = benchCount(40, 3);
    struct Run {
        int period;
        Route route;
        const char* name;
        bool loaded;
    };
    const auto figure = [](const std::string& name, double value) {
        std::printf("%s %.3f\n", jackFigure(name, realtimeServers).c_str(), value);
        std::fflush(stdout);
    };
    for (const Run& run : {Run{256, Route::Jack, "go_to_sound_jack", false},
                           Run{128, Route::Jack, "go_to_sound_jack_128", false},
                           Run{256, Route::SdlAlsa, "go_to_sound_sdl_alsa", false},
                           Run{256, Route::Alsa, "go_to_sound_alsa", false},
                           Run{256, Route::Jack, "go_to_sound_jack_loaded", true},
                           Run{256, Route::Alsa, "go_to_sound_alsa_loaded", true}}) {
        const auto ms = measure(run.period, count, tone, run.route, dir.path(), run.loaded);
        const std::string name = run.name;
        if (ms.empty()) return 1;
        if (!run.loaded) figure(name + "_median_ms", quantile(ms, 0.5));
        figure(name + "_p95_ms", quantile(ms, 0.95));
        if (run.loaded) figure(name + "_max_ms", quantile(ms, 1.0));
    }
    const double seconds = benchCount(8, 1);
    const Load many = playMany(128, 32, seconds, tone, true);
    const Load eight = playMany(256, 8, seconds, tone, false);
    const Load alsa = playMany(256, 32, seconds, tone, true, Route::Alsa, dir.path());
    if (!many.ok || !eight.ok || !alsa.ok) return 1;
    std::printf("%s %lld\n", jackFigure("alsa_32_cues_loaded_xruns", realtimeServers).c_str(),
                (long long)alsa.xruns);
    std::printf("%s %lld\n%s %lld\n%s %lld\n%s %.1f\n%s %.2f\n",
                jackFigure("jack_32_cues_128_xruns", realtimeServers).c_str(),
                (long long)many.xruns,
                jackFigure("jack_32_cues_128_late_renders", realtimeServers).c_str(),
                (long long)many.lateRenders,
                jackFigure("jack_32_cues_128_stalled_chunks", realtimeServers).c_str(),
                (long long)many.stalledChunks,
                jackFigure("jack_32_cues_128_worst_render_pct", realtimeServers).c_str(),
                many.worstRenderPct, jackFigure("jack_8_cues_cpu_percent", realtimeServers).c_str(),
                eight.cpuPercent);
    return 0;
}
