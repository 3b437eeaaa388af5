// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/sdldevice.h"

#include "tavrel/audio/audiotypes.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace audio {

SdlBackend::SdlBackend() {
    // SIGTERM and SIGINT are the program's own (they close it as "Exit" does);
    // SDL would otherwise take them for its quit event, which nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SdlBackend::~SdlBackend() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<DeviceInfo> SdlBackend::list() {
    std::vector<DeviceInfo> l;
    if (!ok_) return l;
    l.push_back({"Default", true});
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) l.push_back({name, false});
    return l;
}

std::unique_ptr<AudioDevice> SdlBackend::create(int index) {
    const auto l = list();
    if (index < 0 || index >= int(l.size())) return nullptr;
    return std::make_unique<SdlDevice>(index == 0 ? std::string() : l[size_t(index)].name);
}

void SdlDevice::callback(void* user, uint8_t* stream, int len) {
    auto* d = static_cast<SdlDevice*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const int frames = len / int(sizeof(float)) / d->channels_;
    if (!d->settled_) {
        if (d->thread_.load(std::memory_order_relaxed) == 0)
            d->thread_.store(currentThreadId(), std::memory_order_release);
        if (d->asked_.load(std::memory_order_acquire)) {
            d->settleMixThread();
            d->settled_ = true;
        }
    }
    if (d->render_)
        d->render_(out, frames);
    else
        std::fill(out, out + size_t(frames) * d->channels_, 0.0f);
}

bool SdlDevice::open(int periodFrames, int rate, RenderFn render, std::string* error) {
    close();
    forgetScheduling();
    // Ask for as many channels as the card has (at most eight) and, when the
    // rate is ours to choose, for the card's own rate. The period the card
    // gives is taken as it is: SDL then hands the callback's samples to the
    // card as they are, with no conversion or re-buffering stage behind the
    // mixer.
    SDL_AudioSpec card{};
    char* defaultName = nullptr;
    int wanted = 2;
    if (name_.empty() ? SDL_GetDefaultAudioInfo(&defaultName, &card, 0) == 0 : [&] {
            const int n = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < n; ++i)
                if (name_ == SDL_GetAudioDeviceName(i, 0))
                    return SDL_GetAudioDeviceSpec(i, 0, &card) == 0;
            return false;
        }())
        wanted = std::clamp(int(card.channels), 1, MaxChannels);
    SDL_free(defaultName);
    SDL_AudioSpec want{}, have{};
    want.freq = rate > 0 ? rate : card.freq > 0 ? card.freq : DefaultMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = uint8_t(wanted);
    want.samples = uint16_t(std::clamp(periodFrames, 64, 8192));
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    render_ = std::move(render);
    id_ = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 0, &want, &have,
                              SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE |
                                  (rate > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE));
    if (id_ == 0 || have.channels > MaxChannels) {
        if (id_) SDL_CloseAudioDevice(id_);
        id_ = 0;
        if (error) *error = SDL_GetError();
        render_ = nullptr;
        return false;
    }
    channels_ = have.channels;
    period_ = have.samples;
    rate_ = have.freq;
    SDL_PauseAudioDevice(id_, 0);
    settleThread();
    return true;
}

// SDL names its audio thread only by calling back from it.
void SdlDevice::settleThread() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (thread_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const pid_t tid = thread_.load(std::memory_order_acquire))
        askRealtime(tid);
    else
        refuseRealtime("SDL's audio thread did not call back within 2 s");
    asked_.store(true, std::memory_order_release);
}

void SdlDevice::close() {
    if (id_) SDL_CloseAudioDevice(id_); // waits for a running callback
    id_ = 0;
    render_ = nullptr;
    thread_ = 0;
    asked_ = false;
    settled_ = false;
}

} // namespace audio
