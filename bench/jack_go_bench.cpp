// A play on the engine, heard on a real JACK server: jackd on the dummy
// driver at 44100 Hz, tavrel's JACK output, and a recording client on its
// ports. For each GO: JACK's clock at the engine call, and when the recorder
// heard the first non-zero sample (the moment it got that cycle, plus the
// sample's place in the cycle); the difference, in ms, over 30+ GOs at random
// moments within the period. The driver's own playback buffer after the
// graph is not counted (the same for every JACK client). Prints
// go_to_sound_jack_median_ms and go_to_sound_jack_p95_ms at period 256, and
// go_to_sound_jack_128_median_ms and go_to_sound_jack_128_p95_ms at 128.
#include "benchquick.h"
#include "support/jackserver.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/jackdevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using namespace audio;

// A float WAV of `frames` stereo frames, every sample 0.25.
bool writeTone(const QString& path, int frames) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const uint32_t data = uint32_t(frames) * 8;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF");
    u32(36 + data);
    f.write("WAVEfmt ");
    u32(16);
    u16(3); // float
    u16(2);
    u32(MixRate);
    u32(MixRate * 8);
    u16(8);
    u16(32);
    f.write("data");
    u32(data);
    const std::vector<float> samples(size_t(frames) * 2, 0.25f);
    f.write(reinterpret_cast<const char*>(samples.data()), qint64(data));
    return true;
}

double at(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// GO to sound in ms for `count` GOs on a server of the given period; empty
// when something failed (said on stderr).
std::vector<double> measure(int period, int count, const QString& tone) {
    JackServer server(period);
    if (!server.running()) {
        std::fprintf(stderr, "jack_go_bench: %s\n", qPrintable(server.whyNot()));
        return {};
    }
    server.useInThisProcess();
    AudioEngine engine(std::make_unique<JackBackend>());
    if (!engine.init(1)) {
        std::fprintf(stderr, "jack_go_bench: %s\n", engine.deviceError().c_str());
        return {};
    }
    const Handle src = engine.createFileSource(tone.toStdString());
    const Handle mixer = engine.createMixer(2, 0);
    JackRecorder recorder(2);
    if (!src || !mixer || !engine.addInput(mixer, src, InputFreeWithMixer) || !recorder.connect()) {
        std::fprintf(stderr, "jack_go_bench: cannot set up the cue or the recorder\n");
        return {};
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(2000, 12000); // us: any phase of the period
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        engine.pause(mixer);
        const int64_t quiet = recorder.cycles();
        JackRecorder::waitFor([&] { return recorder.cycles() >= quiet + 3; }, 10000);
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    if (!writeTone(tone, MixRate * 5)) return 1;
    const int count = benchCount(40, 3);
    for (const auto& [period, name] :
         {std::pair{256, "go_to_sound_jack"}, std::pair{128, "go_to_sound_jack_128"}}) {
        const auto ms = measure(period, count, tone);
        if (ms.empty()) return 1;
        std::printf("%s_median_ms %.3f\n%s_p95_ms %.3f\n", name, at(ms, 0.5), name, at(ms, 0.95));
        std::fflush(stdout);
    }
    return 0;
}
