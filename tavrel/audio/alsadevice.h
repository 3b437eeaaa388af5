// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiodevice.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

// ALSA output on a PCM by name ("default": whatever the system routes there,
// a card, dmix, PipeWire or the JACK plugin). Stereo, float, two periods of
// buffer. With the rate left to it, the device's own rate (alsa-lib's
// resampling off); a rate asked for is converted by alsa-lib where the PCM
// allows it.
//
// Its own thread renders a period only when the PCM needs it, so that a GO
// is heard as early as the route allows:
// - A kernel device (a card, dmix) plays its buffer continuously. The thread
//   waits until a period of the buffer is free and renders into it at once:
//   a GO waits behind at most one period already written.
// - A sound server's plugin (an I/O plugin: JACK's, PipeWire's) takes a whole
//   cycle's frames at once, at the start of each of the server's cycles. The
//   buffer then keeps one period queued, not two: once a cycle has taken its
//   period the thread sleeps until a margin (half a period, at least 1 ms)
//   before the next cycle is due and renders the period that cycle takes. A
//   GO is heard at the next cycle but one at most, not two later. When the
//   next cycle is due follows the server's pace, not the moment the thread
//   woke: a cycle that ran late does not delay the next. The ALSA period is
//   taken to be the server's; a shorter server cycle is topped up at once.
//   A cycle that came before its period is an xrun (EPIPE, below); two of
//   them less than 16 cycles apart mean the margin does not hold on this
//   machine for now, and the thread renders as soon as there is room (a cycle
//   later) for 2 s before it tries just in time again.
// The render runs on that thread under the audio-thread rules; the waits,
// sleeps and writes are ALSA's and the thread's. The thread is made
// real-time from open() before it renders its first period.
//
// A missed period (EPIPE) is counted in xruns(), told through the notice
// handler, and the stream restarts with silence. An error the PCM cannot
// recover from (the card unplugged, the sound server gone) makes the device
// lost(): the thread ends and nothing more is rendered.
namespace audio {

class AlsaDevice : public AudioDevice {
public:
    explicit AlsaDevice(std::string pcm = "default") : pcm_(std::move(pcm)) {}
    ~AlsaDevice() override { close(); }
    bool open(int periodFrames, int rate, RenderFn render, std::string* error) override;
    void close() override;
    int channels() const override { return Channels; }
    int periodFrames() const override { return period_; }
    int rate() const override { return rate_; }
    bool lost() const override { return lost_.load(std::memory_order_acquire); }
    std::string lostReason() const override;
    int64_t xruns() const override { return xruns_.load(std::memory_order_relaxed); }

private:
    static constexpr int Channels = 2;
    // Two xruns this few cycles apart stop the just-in-time filling for a
    // while (ns).
    static constexpr int64_t LateCyclesApart = 16;
    static constexpr int64_t BackOffNs = 2'000'000'000;
    bool configure(int periodFrames, int rate, std::string* error);
    void waitForScheduling();
    void run();
    bool startWithSilence();
    bool recover(long code);
    bool renderPeriods(long periods);
    bool fillWhenFree(long avail);
    bool fillJustInTime(long avail);
    long marginFrames() const;
    int64_t framesNs(long frames) const;
    int64_t cycleTaken(int64_t woke, long taken);
    bool noteQueued();

    std::string pcm_;
    snd_pcm_t* handle_ = nullptr;
    int period_ = 256;
    int rate_ = DefaultMixRate;
    long buffer_ = 512;
    // A sound server's plugin, filled just in time (see above) unless that
    // has proved too late for this machine.
    bool serverCycles_ = false;
    bool justInTime_ = false;
    bool rendered_ = false;     // a period rendered since the stream started
    long queuedAfterWrite_ = 0; // frames queued just after the last write
    int64_t cyclesSinceXrun_ = LateCyclesApart;
    int64_t justInTimeAgainNs_ = 0; // CLOCK_MONOTONIC ns
    int64_t cycleAt_ = 0;           // CLOCK_MONOTONIC ns of the server's last cycle
    RenderFn render_;
    std::vector<float> mix_; // one period, made at open()
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> xruns_{0};
    std::atomic<int> lostCode_{0};
    std::atomic<pid_t> threadId_{0};
    std::atomic<bool> asked_{false};
};

// ALSA's default PCM as one card, "ALSA (default)".
class AlsaBackend : public DeviceBackend {
public:
    std::vector<DeviceInfo> list() override;
    std::unique_ptr<AudioDevice> create(int index) override;
};

} // namespace audio
