// SPDX-License-Identifier: GPL-3.0-or-later
// Timecode out on a real JACK server (jackd, dummy driver, 48 kHz, period
// 256): LTC and MTC at 29.97df (a frame is 1601.6 samples) from the
// timecode ports of tavrel's JACK client, read by a client of the benchmark:
// LTC decoded by libltc, MTC taken with each message's sample. Prints
// ltc_out_jitter_us, the largest distance of a decoded frame's start from the
// ideal frame grid (fitted to the run), and mtc_out_jitter_us, the same for
// the quarter frames. Cycles the server lost (xruns) are counted on stderr.
// Real-time where the machine allows it,
// else the figures begin with "nort_".
#include "benchquick.h"
#include "support/jackserver.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/timecode/timecodeio.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <ltc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Rate = 48000;

// The benchmark's reader: starts of decoded LTC frames and samples of MTC
// messages, in its own sample count.
struct Reader {
    jack_client_t* client = nullptr;
    jack_port_t *ltc = nullptr, *mtc = nullptr;
    LTCDecoder* decoder = nullptr;
    std::vector<long long> ltcStarts, mtcSamples;
    std::atomic<size_t> ltcCount{0}, mtcCount{0};
    long long samples = 0;

    static int process(jack_nframes_t n, void* self) {
        auto& r = *static_cast<Reader*>(self);
        auto* in = static_cast<float*>(jack_port_get_buffer(r.ltc, n));
        ltc_decoder_write_float(r.decoder, in, n, r.samples);
        LTCFrameExt f;
        while (ltc_decoder_read(r.decoder, &f)) {
            const size_t i = r.ltcCount.load();
            if (i < r.ltcStarts.size()) {
                r.ltcStarts[i] = f.off_start;
                r.ltcCount.store(i + 1);
            }
        }
        void* midi = jack_port_get_buffer(r.mtc, n);
        for (jack_nframes_t e = 0; e < jack_midi_get_event_count(midi); ++e) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, midi, e) != 0 || ev.buffer[0] != 0xF1) continue;
            const size_t i = r.mtcCount.load();
            if (i < r.mtcSamples.size()) {
                r.mtcSamples[i] = r.samples + ev.time;
                r.mtcCount.store(i + 1);
            }
        }
        r.samples += n;
        return 0;
    }
};

// The largest distance, in microseconds, of the points from a grid of the
// given step fitted to them (the mean offset).
double jitterUs(const std::vector<long long>& at, double step) {
    if (at.size() < 2) return -1;
    double mean = 0;
    for (size_t i = 0; i < at.size(); ++i)
        mean += double(at[i] - at[0]) - double(i) * step;
    mean /= double(at.size());
    double worst = 0;
    for (size_t i = 0; i < at.size(); ++i)
        worst = std::max(worst, std::abs(double(at[i] - at[0]) - double(i) * step - mean));
    return worst * 1e6 / Rate;
}

} // namespace

int main() {
    JackServer server(256, Rate);
    if (!server.running()) {
        std::fprintf(stderr, "timecode_bench: %s\n", server.whyNot().toUtf8().constData());
        return 1;
    }
    server.useInThisProcess();
    timecode::TimecodeIo io;
    audio::JackDevice device(testClientName("tavrel"), audio::JackPorts{2, false, &io});
    std::string error;
    if (!device.open(256, 0, nullptr, &error)) {
        std::fprintf(stderr, "timecode_bench: %s\n", error.c_str());
        return 1;
    }
    const int seconds = benchCount(30, 2);
    Reader r;
    r.client = jack_client_open(testClientName("reader").c_str(), JackNoStartServer, nullptr);
    if (!r.client) return 1;
    r.ltc = jack_port_register(r.client, "ltc", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    r.mtc = jack_port_register(r.client, "mtc", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    r.decoder = ltc_decoder_create(Rate / 30, 64);
    r.ltcStarts.resize(size_t(seconds) * 40 + 100);
    r.mtcSamples.resize(size_t(seconds) * 120 + 400);
    jack_set_process_callback(r.client, &Reader::process, &r);
    jack_activate(r.client);
    const std::string own = testClientName("tavrel");
    jack_connect(r.client, (own + ":ltc").c_str(), jack_port_name(r.ltc));
    jack_connect(r.client, (own + ":mtc").c_str(), jack_port_name(r.mtc));
    // 29.97df: the rate whose frames and quarter frames fall between samples.
    io.start(timecode::OutRun{timecode::Rate::Fps2997df, 0, true, true});
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    jack_deactivate(r.client);
    const double perFrame = Rate / (30000.0 / 1001);
    std::vector<long long> ltc(r.ltcStarts.begin(), r.ltcStarts.begin() + long(r.ltcCount.load()));
    std::vector<long long> mtc(r.mtcSamples.begin(),
                               r.mtcSamples.begin() + long(r.mtcCount.load()));
    // The first decoded frame may be found late by the decoder: left out.
    if (!ltc.empty()) ltc.erase(ltc.begin());
    const char* prefix = server.realtime() ? "" : "nort_";
    std::fprintf(stderr, "timecode_bench: %zu LTC frames, %zu quarter frames, %lld xruns\n",
                 ltc.size(), mtc.size(), static_cast<long long>(device.xruns()));
    std::printf("%sltc_out_jitter_us %.1f\n", prefix, jitterUs(ltc, perFrame));
    std::printf("%smtc_out_jitter_us %.1f\n", prefix, jitterUs(mtc, perFrame / 4));
    ltc_decoder_free(r.decoder);
    jack_client_close(r.client);
    device.close();
    return 0;
}
