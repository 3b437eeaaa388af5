// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/timecodeio.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace timecode {

namespace {

// Sends and reads LTC and MTC inside the JACK process cycle. start() and stop() queue commands
// that process() drains through take() before it fills the outputs; what the inputs decode is
// stamped with JACK's clock and queued for the main thread. Output is timed by runSample_, the
// samples since the run began, and input by inSample_ and cycleStart_, so process() must set or
// advance these in its present order. The two queues and the two atomics are what the threads
// share while cycles run; the rest of the run state belongs to the cycle.
constexpr double MostSamplesPerSecond = 192000;
constexpr float LtcLevel = 1.0f / 128; // libltc's 8-bit samples, -3 dBFS by its default

LTC_TV_STANDARD standardOf(Rate r) {
    switch (r) {
    case Rate::Fps24:
        return LTC_TV_FILM_24;
    case Rate::Fps25:
        return LTC_TV_625_50;
    // Both 29.97df and 30 fall here.
    default:
        return LTC_TV_525_60;
    }
}

SMPTETimecode smpte(const Label& l) {
    SMPTETimecode t{};
    t.timezone[0] = '+';
    t.timezone[1] = t.timezone[2] = t.timezone[3] = t.timezone[4] = '0';
    t.hours = (unsigned char)l.hours;
    t.mins = (unsigned char)l.minutes;
    t.secs = (unsigned char)l.seconds;
    t.frame = (unsigned char)l.frames;
    return t;
}

// The rate of a decoded LTC frame from its length and its drop-frame bit.
Rate rateOfLtc(double samples, double sampleRate, bool dropFrame) {
    // The drop-frame bit decides first, as length alone hardly tells 29.97 from 30. Otherwise the
    // length picks the nearest rate: at 48000 Hz, 2000 samples give 24, 1920 give 25 and 1600 give
    // 30.
    if (dropFrame) return Rate::Fps2997df;
    const double fps = samples > 0 ? sampleRate / samples : 25;
    if (fps < 24.5) return Rate::Fps24;
    if (fps < 27.5) return Rate::Fps25;
    return Rate::Fps30;
}

} // namespace

TimecodeIo::TimecodeIo() {
    encoder_ = ltc_encoder_create(48000, 25, LTC_TV_625_50, 0);
    // Room for a frame at any rate the cycle may reinitialise to.
    if (encoder_) ltc_encoder_set_buffersize(encoder_, MostSamplesPerSecond, 23);
    // 128 is the middle of the unsigned 8-bit range, which ltcOut() turns into silence.
    ltcBuffer_.assign(encoder_ ? ltc_encoder_get_buffersize(encoder_) : 0, 128);
}

TimecodeIo::~TimecodeIo() {
    if (encoder_) ltc_encoder_free(encoder_);
    if (decoder_) ltc_decoder_free(decoder_);
}

bool TimecodeIo::registerPorts(jack_client_t* client, std::string* error) {
    client_ = client;
    sampleRate_ = double(jack_get_sample_rate(client));
    // Made anew because the expected frame length depends on the sample rate: 1920 samples at
    // 48000 Hz and 25 fps. ltcIn() reads through this pointer, so no cycle may run meanwhile. The
    // sample count and the MTC parser start over with it.
    if (decoder_) ltc_decoder_free(decoder_);
    decoder_ = ltc_decoder_create(int(sampleRate_ / 25), 64);
    inSample_ = 0;
    mtc_.reset();
    struct Wanted {
        jack_port_t** port;
        const char* name;
        const char* type;
        unsigned long flags;
    } const wanted[] = {
        {&ltcOut_, "ltc", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput},
        {&mtcOut_, "mtc", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput},
        {&ltcIn_, "ltc_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput},
        {&mtcIn_, "mtc_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput},
    };
    for (const Wanted& w : wanted) {
        *w.port = jack_port_register(client, w.name, w.type, w.flags, 0);
        if (!*w.port) {
            if (error) *error = std::string("JACK refused the port ") + w.name;
            return false;
        }
    }
    // A failed encoder dates from the constructor and is reported here.
    if (!encoder_ || !decoder_) {
        if (error) *error = "libltc could not make its encoder or decoder";
        return false;
    }
    return true;
}

std::int64_t TimecodeIo::nowUsecs() const {
    return std::int64_t(jack_get_time());
}

void TimecodeIo::closed() {
    // With no client, process() returns at once and leaves the null ports alone.
    client_ = nullptr;
    ltcOut_ = mtcOut_ = ltcIn_ = mtcIn_ = nullptr;
}

void TimecodeIo::start(const OutRun& run) {
    // running_ follows what was queued, ahead of the cycle that carries it out; when the queue is
    // full the command is lost and the flag keeps its value.
    if (commands_.push(Command{true, run})) running_.store(true, std::memory_order_release);
}

void TimecodeIo::stop() {
    if (commands_.push(Command{false, {}})) running_.store(false, std::memory_order_release);
}

void TimecodeIo::take(const Command& c) {
    on_ = c.start && encoder_;
    if (!on_) {
        outFrame_.store(-1, std::memory_order_release);
        return;
    }
    run_ = c.run;
    const double fps = realFps(run_.rate);
    // Reinitialising keeps libltc's buffer (made above): no allocation here.
    ltc_encoder_reinit(encoder_, sampleRate_, fps, standardOf(run_.rate), 0);
    SMPTETimecode t = smpte(toLabel(run_.start, run_.rate));
    ltc_encoder_set_timecode(encoder_, &t);
    // Equal counts make ltcOut() encode a frame at its first sample, dropping what was left of an
    // earlier run's frame.
    ltcLength_ = ltcPlayed_ = 0;
    // One less than the start, because ltcOut() counts up once it has encoded a frame.
    ltcFrame_ = run_.start - 1;
    quarter_ = 0;
    quarterAt_ = 0;
    runSample_ = 0;
    fullFramePending_ = run_.mtc;
    outFrame_.store(run_.start, std::memory_order_release);
}

void TimecodeIo::process(uint32_t frames) {
    if (!client_) return;
    Command c;
    // Commands are taken in order, so of several queued since the last cycle the last one decides
    // what runs.
    while (commands_.pop(c))
        take(c);
    cycleFrames_ = frames;
    cycleStart_ = std::int64_t(jack_last_frame_time(client_));
    auto* ltc = static_cast<float*>(jack_port_get_buffer(ltcOut_, frames));
    void* mtc = jack_port_get_buffer(mtcOut_, frames);
    // JACK wants a MIDI output buffer cleared in each cycle before events are written, also when
    // nothing is sent.
    jack_midi_clear_buffer(mtc);
    if (on_ && run_.ltc)
        ltcOut(ltc, frames);
    else
        std::fill(ltc, ltc + frames, 0.0f);
    if (on_ && run_.mtc) mtcOut(mtc, frames);
    // Advanced after mtcOut(), which takes runSample_ as the first sample of this cycle.
    if (on_) runSample_ += frames;
    ltcIn(static_cast<float*>(jack_port_get_buffer(ltcIn_, frames)), frames);
    mtcIn(jack_port_get_buffer(mtcIn_, frames));
}

void TimecodeIo::ltcOut(float* out, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        // An encoded frame usually spans several cycles, so ltcPlayed_ carries the place over: at
        // 48000 Hz and 25 fps, 1920 samples last seven and a half cycles of 256.
        if (ltcPlayed_ >= ltcLength_) {
            // One frame at a time into the buffer made at construction.
            ltc_encoder_encode_frame(encoder_);
            ltcLength_ = ltc_encoder_copy_buffer(encoder_, ltcBuffer_.data());
            ltcPlayed_ = 0;
            // Stepped after encoding, so that the run's first frame carries the start label.
            ltc_encoder_inc_timecode(encoder_);
            ++ltcFrame_;
            outFrame_.store(ltcFrame_, std::memory_order_release);
            if (ltcLength_ <= 0) {
                std::fill(out + i, out + frames, 0.0f);
                return;
            }
        }
        out[i] = float(int(ltcBuffer_[size_t(ltcPlayed_++)]) - 128) * LtcLevel;
    }
}

void TimecodeIo::mtcOut(void* buffer, uint32_t frames) {
    // Written before the quarter frames, as JACK takes the events of a buffer in time order and
    // both may fall on sample 0.
    if (fullFramePending_) {
        const auto full = mtcFullFrame(run_.start, run_.rate);
        jack_midi_event_write(buffer, 0, full.data(), full.size());
        fullFramePending_ = false;
    }
    // At 48000 Hz this is 480 samples at 25 fps and 400.4 at 29.97df.
    const double perQuarter = sampleRate_ / (4 * realFps(run_.rate));
    const double end = double(runSample_ + frames);
    while (quarterAt_ < end) {
        const auto offset = std::int64_t(std::ceil(quarterAt_)) - runSample_;
        // Rounding up can move a quarter into the next cycle: one due at 1023.5 in a cycle ending
        // at 1024 goes out as sample 0 of the following one.
        if (offset >= std::int64_t(frames)) break;
        const unsigned char msg[2] = {0xF1, mtcQuarterFrameData(run_.start, quarter_, run_.rate)};
        jack_midi_event_write(buffer, jack_nframes_t(std::max<std::int64_t>(offset, 0)), msg, 2);
        ++quarter_;
        // Multiplied out from the count and not summed up, so rounding errors do not build up over
        // a long run.
        quarterAt_ = double(quarter_) * perQuarter;
    }
}

std::int64_t TimecodeIo::usecsAt(std::int64_t cycleOffset) const {
    // The offset is negative for something that ended before this cycle; the cast wraps modulo
    // 2^32, as JACK's frame times do.
    return std::int64_t(jack_frames_to_time(client_, jack_nframes_t(cycleStart_ + cycleOffset)));
}

void TimecodeIo::ltcIn(float* in, uint32_t frames) {
    const std::int64_t first = inSample_;
    // Passing the running sample count makes the decoder's off_start and off_end count on the same
    // scale, across cycles.
    ltc_decoder_write_float(decoder_, in, frames, first);
    inSample_ += frames;
    LTCFrameExt f;
    while (ltc_decoder_read(decoder_, &f)) {
        if (f.reverse) continue;
        SMPTETimecode t;
        ltc_frame_to_time(&t, &f.ltc, 0);
        const Rate rate =
            rateOfLtc(double(f.off_end - f.off_start + 1), sampleRate_, f.ltc.dfbit != 0);
        const auto frame = toFrame(Label{t.hours, t.mins, t.secs, t.frame}, rate);
        // A label that does not exist at the rate found gives no position.
        if (!frame) continue;
        // The frame is known once its last bit is in: the next one begins.
        InPosition p;
        p.source = InPosition::Ltc;
        p.rate = rate;
        p.frames = double(*frame + 1);
        // Subtracting first turns the stream count into an offset in this cycle: a frame ending at
        // 9700 in a cycle that began at 9600 is stamped at offset 101.
        p.usecs = usecsAt(f.off_end + 1 - first);
        push(p);
    }
}

void TimecodeIo::mtcIn(void* buffer) {
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i) != 0) continue;
        for (size_t b = 0; b < e.size; ++b) {
            // The parser keeps its state between events and cycles, so a label may build up over
            // many calls.
            const auto got = mtc_.feed(e.buffer[b]);
            if (!got) continue;
            InPosition p;
            p.source = InPosition::Mtc;
            p.rate = got->rate;
            // Quarters become fractional frames: a lock on label 0 reports 7 quarters, which is
            // 1.75 frames.
            p.frames = double(got->quarters) / 4;
            p.usecs = usecsAt(e.time);
            p.jumped = got->jumped;
            push(p);
        }
    }
}

void TimecodeIo::push(const InPosition& p) {
    in_.push(p); // a full queue drops: the main thread reads the newer ones
}

} // namespace timecode
