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
// Its own thread waits until a period of the buffer is free and only then
// renders that period and writes it, so a GO waits behind at most one period
// already written, not behind a period rendered ahead. The render runs on
// that thread under the audio-thread rules; the waits and writes are ALSA's.
// The thread is made real-time from open() before it renders its first
// period.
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
    bool configure(int periodFrames, int rate, std::string* error);
    void waitForScheduling();
    void run();
    bool startWithSilence();
    bool recover(long code);

    std::string pcm_;
    snd_pcm_t* handle_ = nullptr;
    int period_ = 256;
    int rate_ = DefaultMixRate;
    long buffer_ = 512;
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
