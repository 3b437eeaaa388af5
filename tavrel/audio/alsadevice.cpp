// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/alsadevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace audio {

namespace {

std::string alsaError(const char* what, int code) {
    return std::string(what) + ": " + snd_strerror(code);
}

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntilNs(int64_t ns) {
    const timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

bool AlsaDevice::open(int periodFrames, int rate, RenderFn render, std::string* error) {
    close();
    lost_ = false;
    xruns_ = 0;
    cyclesSinceXrun_ = LateCyclesApart;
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
// periods of buffer; started by hand once the buffer holds its silence.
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
    serverCycles_ = snd_pcm_type(handle_) == SND_PCM_TYPE_IOPLUG && buffer_ >= 2 * long(period);
    justInTime_ = serverCycles_;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(handle_, sw);
    // A server's plugin wakes the thread once its cycle has taken frames, not
    // while the one cycle queued is still waiting for it.
    snd_pcm_sw_params_set_avail_min(handle_, sw, serverCycles_ ? period + 1 : period);
    // Started by hand on a server's plugin (see startWithSilence).
    snd_pcm_sw_params_set_start_threshold(handle_, sw, serverCycles_ ? 2 * buffer : buffer);
    r = snd_pcm_sw_params(handle_, sw);
    // Plugins read their wake threshold when prepared.
    if (r >= 0 && serverCycles_) r = snd_pcm_prepare(handle_);
    if (r < 0 && error) *error = alsaError("the ALSA device refused its settings", r);
    return r >= 0;
}

// A buffer of silence starts the stream. On a server's plugin only one
// period of it stays queued: the rest of the buffer holds silence, not
// whatever the memory held, should the first cycles come before the thread.
bool AlsaDevice::startWithSilence() {
    const std::vector<float> zeros(size_t(buffer_) * Channels, 0.0f);
    if (snd_pcm_writei(handle_, zeros.data(), snd_pcm_uframes_t(buffer_)) != buffer_) return false;
    queuedAfterWrite_ = buffer_;
    rendered_ = false;
    cycleAt_ = 0;
    if (justInTime_) {
        const long back = buffer_ - period_;
        if (snd_pcm_rewind(handle_, snd_pcm_uframes_t(back)) != back) return false;
        queuedAfterWrite_ = period_;
    }
    return snd_pcm_state(handle_) == SND_PCM_STATE_RUNNING || snd_pcm_start(handle_) == 0;
}

// A missed period: silence, and on. Anything else ends the output.
bool AlsaDevice::recover(long code) {
    if (code == -EPIPE) {
        xruns_.fetch_add(1, std::memory_order_relaxed);
        report(Notice::Xrun);
        // Cycles that keep coming before their period: the margin does not
        // hold on this machine for now. Render as soon as there is room for
        // a while.
        if (justInTime_ && rendered_ && cyclesSinceXrun_ < LateCyclesApart) {
            justInTime_ = false;
            justInTimeAgainNs_ = monotonicNs() + BackOffNs;
        }
        cyclesSinceXrun_ = 0;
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
        const snd_pcm_sframes_t avail = ready < 0 ? ready : snd_pcm_avail_update(handle_);
        if (avail < 0) {
            if (!recover(avail)) return;
            continue;
        }
        if (!(serverCycles_ ? fillJustInTime(avail) : fillWhenFree(avail))) return;
    }
}

// Renders and writes `periods` periods; false once the device is lost.
bool AlsaDevice::renderPeriods(long periods) {
    for (long i = 0; i < periods; ++i) {
        render_(mix_.data(), period_);
        rendered_ = true;
        const snd_pcm_sframes_t n =
            snd_pcm_writei(handle_, mix_.data(), snd_pcm_uframes_t(period_));
        if (n < 0) return recover(n);
    }
    return true;
}

// A kernel device: render only into room that is there now, the freshest
// sound, and as much as there is.
bool AlsaDevice::fillWhenFree(long avail) {
    return renderPeriods(avail / period_);
}

// The margin kept before a server's cycle: half a period, at least 1 ms.
long AlsaDevice::marginFrames() const {
    return std::max(long(period_) / 2, long(rate_) / 1000);
}

int64_t AlsaDevice::framesNs(long frames) const {
    return int64_t(frames) * 1000000000 / rate_;
}

// When the cycle that took `taken` frames ran, on our clock. The server's
// cycles keep their own clock's pace: a cycle that ran (or woke us) late does
// not move the next one, so the estimate follows a wake later than the pace
// by a little only (the clocks' drift), one earlier at once. A pace lost for
// several periods starts again from this wake.
int64_t AlsaDevice::cycleTaken(int64_t woke, long taken) {
    const int64_t period = framesNs(period_);
    const long cycles = std::max(1L, (taken + period_ / 2) / period_);
    const int64_t paced = cycleAt_ + cycles * period;
    const bool lost = cycleAt_ == 0 || woke - paced > 4 * period;
    cycleAt_ = lost ? woke : std::min(woke, paced + period / 64);
    return cycleAt_;
}

// A server's plugin, woken just after its cycle took a period: sleep until
// the margin before the next cycle, then write the period it will take.
bool AlsaDevice::fillJustInTime(long avail) {
    const int64_t woke = monotonicNs();
    // The cycle came before its frames and played old ones (alsa-lib says
    // so itself on the next write).
    if (avail > buffer_) return recover(-EPIPE);
    if (!justInTime_ && woke >= justInTimeAgainNs_ && avail == buffer_) {
        // Everything queued was taken: just in time again from this cycle.
        justInTime_ = true;
        cycleAt_ = 0;
        cyclesSinceXrun_ = LateCyclesApart;
    }
    const long queued = buffer_ - avail;
    if (!justInTime_) return fillWhenFree(avail) && noteQueued();
    const long taken = queuedAfterWrite_ - queued;
    if (taken <= 0) { // woken though nothing was taken: look again shortly
        sleepUntilNs(woke + framesNs(period_) / 8);
        return true;
    }
    ++cyclesSinceXrun_;
    // A cycle shorter than a period leaves frames queued: top up at once.
    if (queued == 0) sleepUntilNs(cycleTaken(woke, taken) + framesNs(period_ - marginFrames()));
    return renderPeriods(1) && noteQueued();
}

bool AlsaDevice::noteQueued() {
    const snd_pcm_sframes_t now = snd_pcm_avail_update(handle_);
    queuedAfterWrite_ = now < 0 ? 0 : buffer_ - std::min(long(now), buffer_);
    return true;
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
