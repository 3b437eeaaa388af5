// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/sdlaudiooutput.h"

#include "velmora/media/mediaclock.h"

#include <SDL2/SDL.h>

#include <algorithm>

SdlAudioOutput::~SdlAudioOutput() {
    // Closing ends the callback before the ring and counters it uses are destroyed.
    if (device_) SDL_CloseAudioDevice(device_);
}

bool SdlAudioOutput::open(const QString& name, QString* error) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::callback;
    want.userdata = this;
    const QByteArray device = name.toUtf8();
    const bool byName = !name.isEmpty() && name.compare("Default", Qt::CaseInsensitive) != 0;
    // The sample format is not among the allowed changes, so SDL converts if the card wants
    // another and the callback can count on floats.
    device_ =
        SDL_OpenAudioDevice(byName ? device.constData() : nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        if (error) *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    // The device may differ from the request, so the ring and the clock go by what it really got:
    // 48000 Hz in stereo gives a ring of 48000 samples.
    rate_ = have.freq > 0 ? have.freq : 48000;
    channels_ = std::max(1, int(have.channels));
    period_ = std::max(1, int(have.samples));
    // Half a second of sound between the decoder and the card.
    ring_.emplace(size_t(rate_ / 2) * size_t(channels_));
    return true;
}

void SdlAudioOutput::threadEnds() {
    SDL_TLSCleanup();
}

void SdlAudioOutput::setPaused(bool paused) {
    if (!device_) return;
    paused_ = paused;
    if (!paused) {
        // Set before the device runs again: the clock must not count on from a callback before the
        // pause, and stalled() measures from the resume.
        lastCallbackUs_ = 0;
        resumedUs_ = MediaClock::nowUs();
    }
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

size_t SdlAudioOutput::write(const float* samples, size_t n, int64_t firstSampleUs) {
    if (!ring_) return 0;
    // Only the first write after a flush sets the base; from there the clock counts played frames,
    // and later times are ignored.
    if (baseUs_.load() == INT64_MIN) baseUs_ = firstSampleUs;
    return ring_->write(samples, n);
}

void SdlAudioOutput::flush() {
    if (!device_) return;
    // The lock keeps the callback out while ring, count and base change together.
    SDL_LockAudioDevice(device_);
    ring_->clear();
    played_ = 0;
    baseUs_ = INT64_MIN;
    lastCallbackUs_ = 0;
    SDL_UnlockAudioDevice(device_);
}

std::optional<int64_t> SdlAudioOutput::clockUs() const {
    const int64_t base = baseUs_.load();
    const int64_t played = played_.load();
    if (base == INT64_MIN || played == 0) return std::nullopt;
    // The last callback's frames are still in the card: they are heard over
    // the following period.
    const int64_t periodUs = int64_t(period_) * 1000000 / rate_;
    // With base 0, 4096 frames played and a period of 1024 at 48000 Hz, t starts at 64000 and
    // grows by at most 21333 until the next callback.
    int64_t t = base + (played - period_) * 1000000 / rate_;
    const int64_t last = lastCallbackUs_.load();
    if (last && !paused_) t += std::clamp<int64_t>(MediaClock::nowUs() - last, 0, periodUs);
    // A short first read can leave played below one period, which would put t before the base.
    return std::max(base, t);
}

bool SdlAudioOutput::stalled() const {
    if (!device_ || paused_ || queued() == 0) return false;
    const int64_t since = std::max(lastAnyCallbackUs_.load(), resumedUs_.load());
    return MediaClock::nowUs() - since > 500000;
}

void SdlAudioOutput::callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t n = size_t(len) / sizeof(float);
    const size_t got = self->ring_ ? self->ring_->read(out, n) : 0;
    // SDL does not clear the buffer, so what the ring could not fill must be silenced; played_
    // leaves this silence out.
    std::fill(out + got, out + n, 0.0f);
    ApplyVolume(out, got, self->volume_.load(std::memory_order_relaxed));
    self->played_.fetch_add(int64_t(got) / self->channels_);
    // A short read means the decoder fell behind or ended: the clock waits.
    const int64_t now = MediaClock::nowUs();
    self->lastCallbackUs_ = got == n ? now : 0;
    self->lastAnyCallbackUs_ = now;
}

bool InitSdlAudio() {
    // The hint must come first, as SDL reads it while starting up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
