// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/jackdevice.h"

#include "common/threadhandoff.h"

#include "tavrel/audio/audiotypes.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>

namespace audio {

namespace {

constexpr int MaxPeriod = 8192; // larger periods are rendered in pieces

// The system's playback ports, in order; empty when there are none.
std::vector<std::string> playbackPorts(jack_client_t* c) {
    std::vector<std::string> names;
    const char** ports =
        jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (const char** p = ports; p && *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}

void quiet(const char*) {}

void toStderr(const char* message) {
    std::fprintf(stderr, "JACK: %s\n", message);
}

// Quiet while it asks: no server is an answer, said through `error`.
jack_client_t* openClient(const std::string& name, std::string* error) {
    jack_set_error_function(quiet);
    jack_status_t status{};
    jack_client_t* c = jack_client_open(name.c_str(), JackNoStartServer, &status);
    jack_set_error_function(toStderr);
    if (!c && error)
        *error = (status & JackServerFailed) ? "no JACK server is running"
                                             : "the JACK server refused the client";
    return c;
}

bool rateFits(jack_client_t* c, int wanted, std::string* error) {
    const jack_nframes_t rate = jack_get_sample_rate(c);
    if (wanted <= 0 || rate == jack_nframes_t(wanted)) return true;
    if (error)
        *error = "the JACK server runs at " + std::to_string(rate) + " Hz; tavrel mixes at " +
                 std::to_string(wanted) + " Hz";
    return false;
}

} // namespace

bool JackDevice::open(int, int rate, RenderFn render, std::string* error) {
    close();
    lost_ = false;
    reason_[0] = 0;
    client_ = openClient(clientName_, error);
    if (!client_) return false;
    if (!rateFits(client_, rate, error) || !registerPorts(error)) {
        jack_client_close(client_);
        if (portsWanted_.side) portsWanted_.side->closed();
        client_ = nullptr;
        ports_.clear();
        return false;
    }
    rate_ = int(jack_get_sample_rate(client_));
    period_ = int(jack_get_buffer_size(client_));
    capacity_ = std::max(period_, MaxPeriod);
    mix_.assign(size_t(capacity_) * size_t(channels_), 0.0f);
    render_ = std::move(render);
    forgetScheduling();
    settled_ = false;
    jack_set_process_callback(client_, &JackDevice::process, this);
    xruns_ = 0;
    late_ = 0;
    worstNs_ = 0;
    jack_set_xrun_callback(
        client_,
        [](void* self) {
            auto* d = static_cast<JackDevice*>(self);
            d->xruns_.fetch_add(1, std::memory_order_relaxed);
            d->report(Notice::Xrun);
            return 0;
        },
        this);
    jack_on_info_shutdown(
        client_,
        [](jack_status_t code, const char* reason, void* self) {
            shutdown(int(code), reason, self);
        },
        this);
    if (jack_activate(client_) != 0) {
        if (error) *error = "the JACK server did not start the client";
        close();
        return false;
    }
    if (portsWanted_.autoConnect) connectToPlayback();
    return true;
}

bool JackDevice::registerPorts(std::string* error) {
    const auto playback = playbackPorts(client_);
    const int count = portsWanted_.outputs > 0 ? portsWanted_.outputs : int(playback.size());
    channels_ = std::clamp(count, 2, MaxChannels);
    ports_.clear();
    for (int i = 0; i < channels_; ++i) {
        const std::string name = "out_" + std::to_string(i + 1);
        jack_port_t* p = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput | JackPortIsTerminal, 0);
        if (!p) {
            if (error) *error = "JACK refused the port " + name;
            return false;
        }
        ports_.push_back(p);
    }
    return !portsWanted_.side || portsWanted_.side->registerPorts(client_, error);
}

void JackDevice::connectToPlayback() {
    const auto playback = playbackPorts(client_);
    for (size_t i = 0; i < ports_.size() && i < playback.size(); ++i)
        jack_connect(client_, jack_port_name(ports_[i]), playback[i].c_str());
}

// Clock reads: they never block.
static int64_t clockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A render that took more of this thread's processor time than the period
// lasts is counted, and kept with its wall-clock time and processor. The
// processor time is taken at most as long as the render lasted: more than
// that is a fault of the thread's clock (seen on virtual machines), not work.
int JackDevice::process(uint32_t frames, void* self) {
    auto* d = static_cast<JackDevice*>(self);
    if (!d->settled_) {
        d->settleMixThread();
        d->settled_ = true;
    }
    const int64_t start = clockNs(CLOCK_THREAD_CPUTIME_ID);
    const int64_t wallStart = clockNs(CLOCK_MONOTONIC);
    const int cpu = sched_getcpu();
    d->renderCycle(frames);
    if (d->portsWanted_.side) d->portsWanted_.side->process(frames);
    const int64_t used = clockNs(CLOCK_THREAD_CPUTIME_ID) - start;
    const int64_t wall = clockNs(CLOCK_MONOTONIC) - wallStart;
    const int64_t own = std::min(used, wall);
    if (own > d->worstNs_.load(std::memory_order_relaxed))
        d->worstNs_.store(own, std::memory_order_relaxed);
    if (own * d->rate_ > int64_t(frames) * 1000000000) {
        const int64_t began = clockNs(CLOCK_REALTIME) - wall;
        d->lastLate_.store({began, wall, used, sched_getcpu() == cpu ? cpu : -1});
        d->late_.fetch_add(1, std::memory_order_release);
    }
    return 0;
}

double JackDevice::worstRenderPercent() const {
    return period_ > 0 && rate_ > 0 ? 100.0 * double(worstNs_.load()) * rate_ / 1e9 / period_ : 0.0;
}

void JackDevice::renderCycle(uint32_t frames) {
    const int C = channels_;
    for (uint32_t done = 0; done < frames;) {
        const int n = int(std::min<uint32_t>(frames - done, uint32_t(capacity_)));
        float* mix = mix_.data();
        if (render_)
            render_(mix, n);
        else
            std::fill(mix, mix + size_t(n) * C, 0.0f);
        for (int c = 0; c < C; ++c) {
            auto* port = static_cast<float*>(jack_port_get_buffer(ports_[size_t(c)], frames));
            handOffAcquire(port); // the clients that read it last cycle are done
            for (int i = 0; i < n; ++i)
                port[done + uint32_t(i)] = mix[size_t(i) * C + c];
            handOffRelease(port);
        }
        done += uint32_t(n);
    }
}

void JackDevice::shutdown(int, const char* reason, void* self) {
    auto* d = static_cast<JackDevice*>(self);
    if (d->lost_.load(std::memory_order_acquire)) return;
    std::strncpy(d->reason_, reason ? reason : "", sizeof d->reason_ - 1);
    d->lost_.store(true, std::memory_order_release);
    d->report(Notice::Lost);
}

std::string JackDevice::lostReason() const {
    if (!lost()) return {};
    return reason_[0] ? "the JACK server went away (" + std::string(reason_) + ")"
                      : "the JACK server went away";
}

void JackDevice::close() {
    if (client_) {
        if (!lost()) jack_deactivate(client_); // waits for a running process call
        jack_client_close(client_);
        if (portsWanted_.side) portsWanted_.side->closed();
    }
    client_ = nullptr;
    ports_.clear();
    render_ = nullptr;
}

std::vector<DeviceInfo> JackBackend::list() {
    return {{"JACK (" + clientName_ + ")", true}};
}

std::unique_ptr<AudioDevice> JackBackend::create(int index) {
    if (index != 0) return nullptr;
    return std::make_unique<JackDevice>(clientName_, ports_);
}

bool JackBackend::usable(const std::string& clientName, std::string* why) {
    jack_client_t* c = openClient(clientName, why);
    if (!c) return false;
    jack_client_close(c);
    return true;
}

} // namespace audio
