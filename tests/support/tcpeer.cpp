// SPDX-License-Identifier: GPL-3.0-or-later
// A timecode peer on JACK for tests and benchmarks, built on libltc alone:
//
//   tcpeer decode NAME SECONDS PORT...     LTC from each PORT, one line a frame:
//                                          "ltc <i> <hh:mm:ss:ff> <df> <start sample> <end sample>"
//   tcpeer read-mtc NAME SECONDS PORT      MIDI from PORT, one line a message:
//                                          "midi <sample> <hex bytes>"
//   tcpeer play-ltc NAME SECONDS PORT FPS HH:MM:SS:FF
//   tcpeer send-mtc NAME SECONDS PORT FPS HH:MM:SS:FF
//                                          LTC (audio) or MTC quarter frames
//                                          (MIDI) into PORT, from that label;
//                                          one line a frame sent:
//                                          "frame <hh:mm:ss:ff> <usecs>"
//
// FPS is 24, 25, 29.97 (drop-frame) or 30. A PORT of "-" is left for the
// other side to connect (to "<NAME>:out_1" or "<NAME>:in_1"). Samples count from the client's
// first cycle; usecs are JACK's clock (CLOCK_MONOTONIC). "ready" is printed
// once the ports are connected. Lines are written after the run, so that the
// process cycle only records.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <ltc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FrameLine {
    int port;
    SMPTETimecode t;
    int df;
    long long start, end;
};
struct MidiLine {
    long long sample;
    unsigned char bytes[16];
    size_t size;
};
struct SentLine {
    SMPTETimecode t;
    long long usecs;
};

enum class Mode { Decode, ReadMtc, PlayLtc, SendMtc };

struct Peer {
    Mode mode = Mode::Decode;
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
    std::vector<LTCDecoder*> decoders;
    long long samples = 0; // of the run so far
    double rate = 48000, fps = 25;
    bool df = false;
    // Lines, filled by the process cycle (made big enough before).
    std::vector<FrameLine> frames;
    std::vector<MidiLine> midi;
    std::vector<SentLine> sent;
    std::atomic<size_t> frameCount{0}, midiCount{0}, sentCount{0};
    // LTC out.
    LTCEncoder* encoder = nullptr;
    std::vector<ltcsnd_sample_t> buffer;
    int length = 0, played = 0;
    // MTC out: the quarter frame due next and its sample.
    long long quarter = 0;
    SMPTETimecode label{};
};

int nominal(const Peer& p) {
    return int(std::lround(p.fps));
}

// The next label at the peer's rate (drop-frame skips 00 and 01 of each
// minute but every tenth).
void advance(SMPTETimecode& t, const Peer& p) {
    if (++t.frame < nominal(p)) return;
    t.frame = 0;
    if (++t.secs == 60) {
        t.secs = 0;
        if (++t.mins == 60) {
            t.mins = 0;
            t.hours = (unsigned char)((t.hours + 1) % 24);
        }
        if (p.df && t.mins % 10 != 0) t.frame = 2;
    }
}

void record(Peer& p, long long usecs) {
    const size_t n = p.sentCount.load();
    if (n < p.sent.size()) {
        p.sent[n] = {p.label, usecs};
        p.sentCount.store(n + 1);
    }
}

void decode(Peer& p, jack_nframes_t nframes) {
    for (size_t i = 0; i < p.ports.size(); ++i) {
        auto* in = static_cast<float*>(jack_port_get_buffer(p.ports[i], nframes));
        ltc_decoder_write_float(p.decoders[i], in, nframes, p.samples);
        LTCFrameExt f;
        while (ltc_decoder_read(p.decoders[i], &f)) {
            const size_t n = p.frameCount.load();
            if (n >= p.frames.size()) continue;
            FrameLine& line = p.frames[n];
            line.port = int(i);
            ltc_frame_to_time(&line.t, &f.ltc, 0);
            line.df = f.ltc.dfbit;
            line.start = f.off_start;
            line.end = f.off_end;
            p.frameCount.store(n + 1);
        }
    }
}

void readMidi(Peer& p, jack_nframes_t nframes) {
    void* buf = jack_port_get_buffer(p.ports[0], nframes);
    const jack_nframes_t count = jack_midi_get_event_count(buf);
    for (jack_nframes_t e = 0; e < count; ++e) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buf, e) != 0) continue;
        const size_t n = p.midiCount.load();
        if (n >= p.midi.size()) continue;
        MidiLine& line = p.midi[n];
        line.sample = p.samples + ev.time;
        line.size = std::min(ev.size, sizeof line.bytes);
        std::memcpy(line.bytes, ev.buffer, line.size);
        p.midiCount.store(n + 1);
    }
}

void playLtc(Peer& p, jack_nframes_t nframes) {
    auto* out = static_cast<float*>(jack_port_get_buffer(p.ports[0], nframes));
    const jack_nframes_t first = jack_last_frame_time(p.client);
    for (jack_nframes_t i = 0; i < nframes; ++i) {
        if (p.played >= p.length) {
            ltc_encoder_get_timecode(p.encoder, &p.label);
            record(p, (long long)jack_frames_to_time(p.client, first + i));
            ltc_encoder_encode_frame(p.encoder);
            p.length = ltc_encoder_copy_buffer(p.encoder, p.buffer.data());
            p.played = 0;
            ltc_encoder_inc_timecode(p.encoder);
        }
        out[i] = (float(p.buffer[size_t(p.played++)]) - 128) / 128;
    }
}

unsigned char piece(const Peer& p, const SMPTETimecode& t, int k) {
    const int code = p.df ? 2 : nominal(p) == 24 ? 0 : nominal(p) == 25 ? 1 : 3;
    const int v[8] = {t.frame & 15, t.frame >> 4, t.secs & 15,  t.secs >> 4,
                      t.mins & 15,  t.mins >> 4,  t.hours & 15, (t.hours >> 4) | code << 1};
    return (unsigned char)(k << 4 | v[k]);
}

void sendMtc(Peer& p, jack_nframes_t nframes) {
    void* buf = jack_port_get_buffer(p.ports[0], nframes);
    jack_midi_clear_buffer(buf);
    const jack_nframes_t first = jack_last_frame_time(p.client);
    const double perQuarter = p.rate / (4 * p.fps);
    for (;;) {
        const long long at = (long long)std::ceil(double(p.quarter) * perQuarter);
        if (at >= p.samples + nframes) break;
        const auto offset = jack_nframes_t(at - p.samples);
        const int k = int(p.quarter % 8);
        if (p.quarter % 4 == 0) { // a frame begins
            if (p.quarter > 0) advance(p.label, p);
            record(p, (long long)jack_frames_to_time(p.client, first + offset));
        }
        // The label of the eight pieces is the frame of piece 0.
        SMPTETimecode t = p.label;
        if (k >= 4) {
            // Pieces 4..7 go during the second frame: they carry the first.
            t = p.sent[p.sentCount.load() - 2].t;
        }
        const unsigned char msg[2] = {0xF1, piece(p, t, k)};
        jack_midi_event_write(buf, offset, msg, 2);
        ++p.quarter;
    }
}

int process(jack_nframes_t nframes, void* arg) {
    auto& p = *static_cast<Peer*>(arg);
    switch (p.mode) {
    case Mode::Decode:
        decode(p, nframes);
        break;
    case Mode::ReadMtc:
        readMidi(p, nframes);
        break;
    case Mode::PlayLtc:
        playLtc(p, nframes);
        break;
    case Mode::SendMtc:
        sendMtc(p, nframes);
        break;
    }
    p.samples += nframes;
    return 0;
}

bool parseStart(const char* text, SMPTETimecode* t) {
    int h, m, s, f;
    if (std::sscanf(text, "%d:%d:%d%*[:;.]%d", &h, &m, &s, &f) != 4) return false;
    *t = SMPTETimecode{};
    std::strcpy(t->timezone, "+0000");
    t->hours = (unsigned char)h;
    t->mins = (unsigned char)m;
    t->secs = (unsigned char)s;
    t->frame = (unsigned char)f;
    return true;
}

void printLabel(const SMPTETimecode& t) {
    std::printf("%02d:%02d:%02d:%02d", t.hours, t.mins, t.secs, t.frame);
}

int usage() {
    std::fprintf(stderr, "usage: tcpeer decode|read-mtc|play-ltc|send-mtc NAME SECONDS PORT...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) return usage();
    Peer p;
    const std::string mode = argv[1];
    if (mode == "decode")
        p.mode = Mode::Decode;
    else if (mode == "read-mtc")
        p.mode = Mode::ReadMtc;
    else if (mode == "play-ltc")
        p.mode = Mode::PlayLtc;
    else if (mode == "send-mtc")
        p.mode = Mode::SendMtc;
    else
        return usage();
    const double seconds = std::atof(argv[3]);
    const bool sends = p.mode == Mode::PlayLtc || p.mode == Mode::SendMtc;
    if (sends) {
        if (argc != 7 || !parseStart(argv[6], &p.label)) return usage();
        p.df = std::strcmp(argv[5], "29.97") == 0;
        p.fps = p.df ? 30000.0 / 1001 : std::atof(argv[5]);
    }
    jack_status_t status{};
    p.client = jack_client_open(argv[2], JackNoStartServer, &status);
    if (!p.client) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    p.rate = jack_get_sample_rate(p.client);
    const int count = sends ? 1 : argc - 4;
    for (int i = 0; i < count; ++i) {
        const bool midi = p.mode == Mode::ReadMtc || p.mode == Mode::SendMtc;
        const std::string name = (sends ? "out_" : "in_") + std::to_string(i + 1);
        p.ports.push_back(jack_port_register(
            p.client, name.c_str(), midi ? JACK_DEFAULT_MIDI_TYPE : JACK_DEFAULT_AUDIO_TYPE,
            sends ? JackPortIsOutput : JackPortIsInput, 0));
        if (p.mode == Mode::Decode) p.decoders.push_back(ltc_decoder_create(int(p.rate / 25), 64));
    }
    if (p.mode == Mode::PlayLtc) {
        const LTC_TV_STANDARD standard = nominal(p) == 25   ? LTC_TV_625_50
                                         : nominal(p) == 24 ? LTC_TV_FILM_24
                                                            : LTC_TV_525_60;
        p.encoder = ltc_encoder_create(p.rate, p.fps, standard, 0);
        ltc_encoder_set_timecode(p.encoder, &p.label);
        p.buffer.assign(ltc_encoder_get_buffersize(p.encoder), 128);
    }
    const size_t room = size_t(seconds * 40 + 100) * size_t(count);
    p.frames.resize(room);
    p.sent.resize(room);
    p.midi.resize(room * 5);
    jack_set_process_callback(p.client, process, &p);
    static std::atomic<int> xruns{0};
    jack_set_xrun_callback(
        p.client, [](void*) { return ++xruns, 0; }, nullptr);
    if (jack_activate(p.client) != 0) return 1;
    for (int i = 0; i < count; ++i) {
        const char* other = argv[4 + i];
        if (std::strcmp(other, "-") == 0) continue; // the other side connects
        const char* own = jack_port_name(p.ports[size_t(i)]);
        if ((sends ? jack_connect(p.client, own, other) : jack_connect(p.client, other, own)) !=
            0) {
            std::fprintf(stderr, "cannot connect %s\n", other);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    jack_deactivate(p.client);
    for (size_t i = 0; i < p.frameCount.load(); ++i) {
        const FrameLine& l = p.frames[i];
        std::printf("ltc %d ", l.port);
        printLabel(l.t);
        std::printf(" %d %lld %lld\n", l.df, l.start, l.end);
    }
    for (size_t i = 0; i < p.midiCount.load(); ++i) {
        std::printf("midi %lld", p.midi[i].sample);
        for (size_t b = 0; b < p.midi[i].size; ++b)
            std::printf(" %02x", p.midi[i].bytes[b]);
        std::printf("\n");
    }
    for (size_t i = 0; i < p.sentCount.load(); ++i) {
        std::printf("frame ");
        printLabel(p.sent[i].t);
        std::printf(" %lld\n", p.sent[i].usecs);
    }
    std::printf("xruns %d\n", xruns.load());
    jack_client_close(p.client);
    if (p.encoder) ltc_encoder_free(p.encoder);
    for (LTCDecoder* d : p.decoders)
        ltc_decoder_free(d);
    return 0;
}
