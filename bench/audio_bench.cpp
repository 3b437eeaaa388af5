// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the audio engine, each measured side by side with a reference
// tool in the same run. Prints "name value" lines:
//   go_latency_frames        frames from play() to the first sounding frame, 256-frame device
//   mix_cost_ratio_vs_sox    CPU of 32 cues with 5 EQ bands and reverb / CPU of sox doing it
//   max_cues_realtime_1core  such cues one core mixes in real time
//   decode_ratio_vs_ffmpeg   our decode throughput / ffmpeg -threads 1 (MP3, FLAC, AAC)
//   load_ms_10min_mp3        LoadBass of a 10-minute MP3, scan and pre-roll included
#include "benchquick.h"
#include "common/dialogs.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/ffmpegdecoder.h"
#include "tavrel/playback/channelsetup.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace audio;

namespace {
// CPU seconds of the whole process so far, all its threads together. Time asleep is not counted,
// and only the difference of two readings means anything.
double cpuSelf() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
// Counts only children that have ended and been waited for, which std::system has done by the time
// it returns, so runCpu's two readings bracket exactly one command.
double cpuChildren() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}
// CPU seconds the command's processes used.
double runCpu(const std::string& cmd) {
    const double before = cpuChildren();
    // A failed command is only reported; the run goes on with whatever CPU time the command used.
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        std::fprintf(stderr, "audio_bench: failed: %s\n", cmd.c_str());
    return cpuChildren() - before;
}
// `args` reaches the shell as it stands, so callers quote filter expressions themselves; `out` is
// put in single quotes and must not contain one.
void make(const std::string& args, const std::string& out) {
    runCpu("ffmpeg -y -v error -nostdin " + args + " '" + out + "'");
}

struct Cue {
    Handle source = 0, mixer = 0;
};

// A stereo source in a mixer of its own, passed through unchanged by the identity matrix. The cue
// is returned ready but silent: the caller starts it by playing the mixer, not the source.
Cue loadCue(AudioEngine& e, const std::string& file, bool effects) {
    Cue c;
    c.source = e.createFileSource(file);
    c.mixer = e.createMixer(2, MixerEnd | MixerAutoFree);
    e.addInput(c.mixer, c.source, InputFreeWithMixer | InputMatrix);
    e.setMatrix(c.source, {1, 0, 0, 1});
    if (effects) {
        const float centres[5] = {80, 250, 1000, 4000, 8000};
        const float gains[5] = {-6, 3, 6, -3, 4};
        // Centres and gains repeat those of the sox command in main. Change both together, or the
        // ratio compares different work.
        for (int i = 0; i < 5; ++i)
            e.setEq(e.addFx(c.source, FxType::ParamEq), {centres[i], 12, gains[i]});
        ReverbParams r;
        r.reverbMix = 0;
        r.reverbTime = 1000;
        r.highFreqRatio = 0.1f;
        e.setReverb(e.addFx(c.source, FxType::Reverb), r);
    }
    e.update(c.mixer);
    return c;
}

// Renders `cues` effect-laden cues for `seconds`; CPU seconds used.
double mixCpu(const std::vector<std::string>& files, int seconds) {
    auto backend = std::make_unique<NullBackend>(std::vector<int>{2});
    // The engine takes ownership of the backend, so a plain pointer is kept to reach its device;
    // it is good only while the engine lives.
    NullBackend* b = backend.get();
    AudioEngine e(std::move(backend));
    e.init(1);
    for (const auto& f : files)
        e.play(loadCue(e, f, true).mixer, false);
    NullDevice* d = b->device(0);
    // Read after the cues are loaded and started, so opening files and adding effects stay out of
    // the figure.
    const double t0 = cpuSelf();
    // Renders back to back with no clock to wait for. Only whole blocks count: 10 s at 44100 Hz is
    // 441000 / 4096, so 107 blocks or about 9.94 s.
    for (int i = 0; i < seconds * DefaultMixRate / 4096; ++i)
        d->render(4096);
    return cpuSelf() - t0;
}

// The worst delay over all trials, in frames. A second thread acts as the card, pulling 256 frames
// each period. The file must have a non-zero left sample, because the wait for sound ends on
// nothing else.
int goLatency(const std::string& file) {
    auto backend = std::make_unique<NullBackend>(std::vector<int>{2});
    NullBackend* b = backend.get();
    AudioEngine e(std::move(backend));
    e.init(1);
    NullDevice* d = b->device(0);
    // Shared by the two threads: `handed` is the count of frames pulled before the current period,
    // `firstSound` a position on that same count, -1 until sound is heard.
    std::atomic<int64_t> handed{0}, firstSound{-1};
    std::atomic<bool> run{true}, watch{false};
    std::thread device([&] {
        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        const auto period = std::chrono::nanoseconds(int64_t(256) * 1000000000 / DefaultMixRate);
        while (run) {
            const auto& out = d->render(256);
            if (watch && firstSound < 0)
                for (int i = 0; i < 256; ++i)
                    if (out[size_t(i) * 2] != 0.0f) {
                        // `handed` is raised only after this search. With 2560 frames handed over
                        // at play(), sound at the top of the next period gives 2560, a delay of 0;
                        // one period later gives 256.
                        firstSound = handed + i;
                        break;
                    }
            handed += 256;
            // Steps from the planned time, not from now, so that one late wake-up does not shift
            // every later period.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    std::mt19937 rng(7);
    int worst = 0;
    for (int trial = 0; trial < benchCount(40, 2); ++trial) {
        const Cue c = loadCue(e, file, false);
        // 2 to 11 ms, so that play() falls at varying points of the period (about 5.8 ms at 44100
        // Hz). The fixed seed repeats the same waits every run.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 9000));
        // Cleared while `watch` is still off, when the device thread does not write it.
        firstSound = -1;
        watch = true;
        const int64_t at = handed.load();
        e.play(c.mixer, false);
        while (firstSound < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        watch = false;
        worst = std::max(worst, int(firstSound - at));
        e.stopChannel(c.mixer);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        e.deliverEvents();
    }
    // The thread renders through `d`, which goes with the engine, so it must be joined before this
    // function returns.
    run = false;
    device.join();
    return worst;
}

// Opening the file is included. The samples are read to the end and dropped.
double decodeCpu(const std::string& file) {
    const double t0 = cpuSelf();
    Error err;
    auto d = FfmpegDecoder::open(file, false, DefaultMixRate, &err);
    std::vector<float> buf(size_t(8192) * 2);
    if (d)
        while (d->read(buf.data(), 8192) > 0) {
        }
    return cpuSelf() - t0;
}

// Median wall-clock time, unlike the CPU figures above, of repeated loads through the same setup.
// Delivering events falls outside the timed part.
double loadMs(const QString& file) {
    auto backend = std::make_unique<NullBackend>(std::vector<int>{2});
    AudioEngine e(std::move(backend));
    e.init(1);
    ChannelSetup setup(e);
    setup.resizeRows(1);
    std::vector<double> ms;
    for (int i = 0; i < benchCount(5, 1); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        setup.LoadBass(file);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        e.deliverEvents();
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
} // namespace

int main() {
    ScriptedDialogs quiet;
    setDialogs(&quiet);
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/";

    // 32 different stereo WAVs of 10 s.
    std::vector<std::string> wavs;
    // Each file has its own pair of tones, from 110 and 150 Hz in the first to 1257 and 1421 Hz in
    // the last.
    for (int i = 0; i < 32; ++i) {
        const std::string f = dir + "cue" + std::to_string(i) + ".wav";
        make("-f lavfi -i 'aevalsrc=0.3*sin(2*PI*" + std::to_string(110 + 37 * i) +
                 "*t)|0.3*sin(2*PI*" + std::to_string(150 + 41 * i) +
                 "*t):s=44100:d=" + std::to_string(benchCount(10, 1)) + "'",
             f);
        wavs.push_back(f);
    }
    make("-f lavfi -i 'aevalsrc=0.5|0.5:s=44100:d=2'", dir + "dc.wav"); // sounds from frame 0
    std::printf("go_latency_frames %d\n", goLatency(dir + "dc.wav"));

    const double ours = mixCpu(wavs, benchCount(10, 1));
    double sox = 0;
    for (const auto& f : wavs)
        sox += runCpu("sox '" + f +
                      "' -n equalizer 80 1o -6 equalizer 250 1o 3 equalizer 1000 1o 6 "
                      "equalizer 4000 1o -3 equalizer 8000 1o 4 reverb");
    std::printf("mix_cost_ratio_vs_sox %.3f\n", ours / sox);
    // One core: cue-seconds of sound per CPU second.
    std::vector<std::string> many;
    for (int i = 0; i < 128; ++i)
        many.push_back(wavs[size_t(i) % wavs.size()]);
    // Half the length of the files in a full run, so no cue runs out of sound while it is
    // measured.
    const int seconds = benchCount(5, 1);
    const double cpu = mixCpu(many, seconds);
    // 128 cues for 5 s are 640 cue-seconds; if they cost 4 CPU seconds, one core keeps up with 160
    // cues.
    std::printf("max_cues_realtime_1core %d\n", int(128.0 * seconds / cpu));

    // Ten-minute files, so that ffmpeg's start-up weighs little.
    double oursDecode = 0, ffmpegDecode = 0;
    const std::string tone =
        "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*(200+2*t)*t)|0.3*sin(2*PI*330*t):s=44100:d=" +
        std::to_string(benchCount(600, 10)) + "' ";
    for (const std::string ext : {"mp3", "flac", "m4a"}) {
        const std::string f = dir + "ten." + ext;
        make(tone + (ext == "m4a" ? "-c:a aac " : ext == "mp3" ? "-b:a 192k " : ""), f);
        oursDecode += decodeCpu(f);
        ffmpegDecode += runCpu("ffmpeg -v error -nostdin -threads 1 -i '" + f + "' -f null -");
    }
    // Throughput is the inverse of CPU time, hence ffmpeg's time on top: 2.0 means we needed half
    // its CPU. The times of the three formats are summed first, so the costliest weighs most.
    std::printf("decode_ratio_vs_ffmpeg %.3f\n", ffmpegDecode / oursDecode);

    std::printf("load_ms_10min_mp3 %.1f\n", loadMs(QString::fromStdString(dir + "ten.mp3")));
    // `quiet` is a local of main, so the global pointer to it is cleared before it goes.
    setDialogs(nullptr);
    return 0;
}
