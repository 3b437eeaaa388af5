// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiodevice.h"

#include <atomic>
#include <cstdint>

// SDL2 output. Card 1 is the system's default output; the others are SDL's
// playback devices by name. SDL_AUDIODRIVER picks the driver (pipewire,
// pulseaudio, alsa, jack, or dummy for headless runs). Samples reach SDL at
// the rate the card obtained; SDL converts only for a card opened at a rate
// it was told to keep (a second card, after the first set the mix rate).
// SDL's audio thread is made real-time from open() once its first callback
// has named it; nothing plays before open() returns.
namespace audio {

class SdlDevice : public AudioDevice {
public:
    // name empty: the default output.
    explicit SdlDevice(std::string name) : name_(std::move(name)) {}
    ~SdlDevice() override { close(); }
    bool open(int periodFrames, int rate, RenderFn render, std::string* error) override;
    void close() override;
    int channels() const override { return channels_; }
    int periodFrames() const override { return period_; }
    int rate() const override { return rate_; }

private:
    static void callback(void* user, uint8_t* stream, int len);
    void settleThread();
    std::string name_;
    uint32_t id_ = 0;
    int channels_ = 2;
    int period_ = 256;
    int rate_ = DefaultMixRate;
    RenderFn render_;
    std::atomic<pid_t> thread_{0};   // SDL's audio thread, from its first callback
    std::atomic<bool> asked_{false}; // open() has asked for its scheduling
    bool settled_ = false;           // the callback's own
};

class SdlBackend : public DeviceBackend {
public:
    SdlBackend();
    ~SdlBackend() override;
    std::vector<DeviceInfo> list() override;
    std::unique_ptr<AudioDevice> create(int index) override;

private:
    bool ok_ = false;
};

} // namespace audio
