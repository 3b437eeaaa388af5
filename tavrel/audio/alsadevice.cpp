// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/alsadevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace audio {

namespace {

std::string alsaError(const char* what, int code) {
    return std::string(what) + ": " + snd_strerror(code);
}

} // namespace

bool AlsaDevice::open(int periodFrames, int rate, RenderFn render, std::string* error) {
    close();
    lost_ = false;
    xruns_ = 0;
    const int r = snd_pcm_open(&handle_, pcm_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (r < 0) {
        handle_ = nullptr;
        if (error) *error = alsaError(("cannot open the ALSA device " + pcm_).c_str(), r);
        return false;
    }
    if (!configure(periodFrames, rate, error) || !startWithSilence()) {
        if (error && error->empty()) *error = "the ALSA device " + pcm_ + " did not start";
        snd_pcm_close(handle_);
        handle_ = nullptr;
        return false;
    }
    mix_.assign(size_t(period_) * Channels, 0.0f);
    render_ = std::move(render);
    stop_ = false;
    forgetScheduling();
    threadId_ = 0;
    asked_ = false;
    thread_ = std::thread([this] {
        waitForScheduling();
        run();
    });
    while (threadId_.load(std::memory_order_acquire) == 0)
        std::this_thread::yield();
    askRealtime(threadId_.load());
    asked_.store(true, std::memory_order_release);
    return true;
}

// Float stereo, interleaved, the rate and about the period asked for, two
// periods of buffer; started by hand once the buffer holds silence.
bool AlsaDevice::configure(int periodFrames, int rate, std::string* error) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned wantRate = rate > 0 ? unsigned(rate) : 48000;
    snd_pcm_uframes_t period = snd_pcm_uframes_t(std::max(periodFrames, 32));
    unsigned periods = 2;
    int r = snd_pcm_hw_params_any(handle_, hw);
    if (r >= 0) r = snd_pcm_hw_params_set_rate_resample(handle_, hw, rate > 0 ? 1 : 0);
    if (r >= 0) r = snd_pcm_hw_params_set_access(handle_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (r >= 0) r = snd_pcm_hw_params_set_format(handle_, hw, SND_PCM_FORMAT_FLOAT);
    if (r >= 0) r = snd_pcm_hw_params_set_channels(handle_, hw, Channels);
    if (r >= 0) r = snd_pcm_hw_params_set_rate_near(handle_, hw, &wantRate, nullptr);
    if (r >= 0) r = snd_pcm_hw_params_set_period_size_near(handle_, hw, &period, nullptr);
    if (r >= 0) r = snd_pcm_hw_params_set_periods_near(handle_, hw, &periods, nullptr);
    if (r >= 0) r = snd_pcm_hw_params(handle_, hw);
    if (r < 0) {
        if (error) *error = alsaError("the ALSA device refused float stereo", r);
        return false;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_rate(hw, &wantRate, nullptr);
    if (rate > 0 && int(wantRate) != rate) {
        if (error) *error = "the ALSA device cannot run at " + std::to_string(rate) + " Hz";
        return false;
    }
    period_ = int(period);
    buffer_ = long(buffer);
    rate_ = int(wantRate);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(handle_, sw);
    snd_pcm_sw_params_set_avail_min(handle_, sw, period);
    snd_pcm_sw_params_set_start_threshold(handle_, sw, buffer);
    r = snd_pcm_sw_params(handle_, sw);
    if (r < 0 && error) *error = alsaError("the ALSA device refused its settings", r);
    return r >= 0;
}

// A buffer of silence starts the stream (its start threshold is the buffer).
bool AlsaDevice::startWithSilence() {
    const std::vector<float> zeros(size_t(buffer_) * Channels, 0.0f);
    if (snd_pcm_writei(handle_, zeros.data(), snd_pcm_uframes_t(buffer_)) != buffer_) return false;
    return snd_pcm_state(handle_) == SND_PCM_STATE_RUNNING || snd_pcm_start(handle_) == 0;
}

// A missed period: silence, and on. Anything else ends the output.
bool AlsaDevice::recover(long code) {
    if (code == -EPIPE) {
        xruns_.fetch_add(1, std::memory_order_relaxed);
        report(Notice::Xrun);
    }
    if ((code == -EPIPE || code == -ESTRPIPE) && snd_pcm_recover(handle_, int(code), 1) == 0 &&
        startWithSilence())
        return true;
    lostCode_.store(int(code));
    lost_.store(true, std::memory_order_release);
    report(Notice::Lost);
    return false;
}

// On the device's thread, before its first period: names itself, waits for
// open() to have asked for its scheduling, then settles.
void AlsaDevice::waitForScheduling() {
    threadId_.store(currentThreadId(), std::memory_order_release);
    while (!asked_.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    settleMixThread();
}

void AlsaDevice::run() {
    while (!stop_.load(std::memory_order_relaxed)) {
        const int ready = snd_pcm_wait(handle_, 200);
        if (ready == 0) continue; // nothing played for a while: look at stop_ again
        snd_pcm_sframes_t avail = ready < 0 ? ready : snd_pcm_avail_update(handle_);
        if (avail < 0) {
            if (!recover(avail)) return;
            continue;
        }
        // Render only into room that is there now: the freshest sound.
        for (; avail >= period_; avail -= period_) {
            render_(mix_.data(), period_);
            const snd_pcm_sframes_t n =
                snd_pcm_writei(handle_, mix_.data(), snd_pcm_uframes_t(period_));
            if (n < 0) {
                if (!recover(n)) return;
                break;
            }
        }
    }
}

std::string AlsaDevice::lostReason() const {
    if (!lost()) return {};
    return "the ALSA device " + pcm_ + " failed (" + snd_strerror(lostCode_.load()) + ")";
}

void AlsaDevice::close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (handle_) {
        snd_pcm_drop(handle_);
        snd_pcm_close(handle_);
    }
    handle_ = nullptr;
    render_ = nullptr;
}

std::vector<DeviceInfo> AlsaBackend::list() {
    return {{"ALSA (default)", true}};
}

std::unique_ptr<AudioDevice> AlsaBackend::create(int index) {
    if (index != 0) return nullptr;
    return std::make_unique<AlsaDevice>();
}

} // namespace audio
