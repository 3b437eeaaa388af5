// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/jackdevice.h"
#include "tavrel/audio/lockfreequeue.h"
#include "tavrel/timecode/mtc.h"
#include "tavrel/timecode/timecodelink.h"

#include <atomic>
#include <cstdint>
#include <vector>

typedef struct LTCEncoder LTCEncoder;
typedef struct LTCDecoder LTCDecoder;

// Timecode on the JACK client of the sound output, in its process cycle:
//
//   <client>:ltc     LTC out (audio), made with libltc's encoder
//   <client>:mtc     MTC out (MIDI): a full frame at the start, then quarter
//                    frames, each at its own sample of the cycle
//   <client>:ltc_in  LTC in (audio), read with libltc's decoder
//   <client>:mtc_in  MTC in (MIDI)
//
// The main thread starts and stops the output through a lock-free queue and
// takes what came in from another (poll()); the cycle allocates nothing
// (libltc's encoder and decoder are made here and only reinitialised there),
// takes no lock and logs nothing.
namespace timecode {

class TimecodeIo : public audio::JackSidePorts, public TimecodeLink {
public:
    TimecodeIo();
    ~TimecodeIo() override;
    TimecodeIo(const TimecodeIo&) = delete;
    TimecodeIo& operator=(const TimecodeIo&) = delete;

    // Main thread. start() replaces a run in progress; the new run begins
    // with the next cycle.
    void start(const OutRun& run) override;
    void stop() override;
    bool running() const { return running_.load(std::memory_order_acquire); }
    // The frame the output sends now (-1: none).
    std::int64_t outFrame() const { return outFrame_.load(std::memory_order_acquire); }

    // Main thread: the next position read from LTC or MTC in.
    bool poll(InPosition* p) override { return in_.pop(*p); }
    // JACK's clock (CLOCK_MONOTONIC), which the positions are stamped in.
    std::int64_t nowUsecs() const override;

    // JackSidePorts.
    bool registerPorts(jack_client_t* client, std::string* error) override;
    void process(uint32_t frames) override;
    void closed() override;

private:
    struct Command {
        bool start = false;
        OutRun run;
    };
    void take(const Command& c);
    void ltcOut(float* out, uint32_t frames);
    void mtcOut(void* buffer, uint32_t frames);
    void ltcIn(float* in, uint32_t frames);
    void mtcIn(void* buffer);
    void push(const InPosition& p);
    std::int64_t usecsAt(std::int64_t cycleOffset) const;

    jack_client_t* client_ = nullptr;
    jack_port_t *ltcOut_ = nullptr, *mtcOut_ = nullptr, *ltcIn_ = nullptr, *mtcIn_ = nullptr;
    double sampleRate_ = 48000;

    audio::SpscQueue<Command> commands_{16};
    audio::SpscQueue<InPosition> in_{1024};
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> outFrame_{-1};

    // The cycle's own (output).
    bool on_ = false;
    OutRun run_;
    LTCEncoder* encoder_ = nullptr;
    std::vector<unsigned char> ltcBuffer_; // one encoded frame, made at construction
    int ltcLength_ = 0, ltcPlayed_ = 0;
    std::int64_t ltcFrame_ = 0;  // the frame being sent
    std::int64_t quarter_ = 0;   // the next quarter frame to send
    double quarterAt_ = 0;       // its sample, counted from the run's start
    std::int64_t runSample_ = 0; // samples of the run sent
    bool fullFramePending_ = false;

    // The cycle's own (input).
    LTCDecoder* decoder_ = nullptr;
    std::int64_t inSample_ = 0; // samples of ltc_in read
    std::uint32_t cycleFrames_ = 0;
    std::int64_t cycleStart_ = 0; // JACK frame time of this cycle's first sample
    MtcParser mtc_;
};

} // namespace timecode
