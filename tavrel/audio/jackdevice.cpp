// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/jackdevice.h"

#include "common/threadhandoff.h"

#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/jackrequest.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sched.h>
#include <thread>

namespace audio {

// What JACK's threads call back into. `device` is the open device, null once
// it has let the client go: the callbacks then only write silence. `inside`
// counts the callbacks running, so that the device can wait until none sees
// it any more.
struct JackLink {
    std::atomic<JackDevice*> device{nullptr};
    std::atomic<int> inside{0};
    std::vector<jack_port_t*> ports; // set before activation
};

namespace {

constexpr int MaxPeriod = 8192; // larger periods are rendered in pieces

// The system's playback ports, in order; empty when there are none. Read
// from the server's shared graph, no request.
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

void closeClient(jack_client_t* c) {
    if (c) jack_client_close(c);
}

struct Opened {
    jack_client_t* client = nullptr;
    jack_status_t status{};
};

// Quiet while it asks: no server is an answer, said through `error`.
jack_client_t* openClient(const std::string& name, std::string* error) {
    const auto opened = jackRequest<Opened>(
        [name] {
            jack_set_error_function(quiet);
            Opened o;
            o.client = jack_client_open(name.c_str(), JackNoStartServer, &o.status);
            jack_set_error_function(toStderr);
            return o;
        },
        [](Opened late) { closeClient(late.client); });
    if (!opened) {
        if (error) *error = JackDevice::NotAnswering;
        return nullptr;
    }
    if (!opened->client && error)
        *error = (opened->status & JackServerFailed) ? "no JACK server is running"
                                                     : "the JACK server refused the client";
    return opened->client;
}

bool rateFits(jack_client_t* c, int wanted, std::string* error) {
    const jack_nframes_t rate = jack_get_sample_rate(c);
    if (wanted <= 0 || rate == jack_nframes_t(wanted)) return true;
    if (error)
        *error = "the JACK server runs at " + std::to_string(rate) + " Hz; tavrel mixes at " +
                 std::to_string(wanted) + " Hz";
    return false;
}

// A request on the open client `c`; a late answer closes the client, which
// the device has left by then.
bool clientRequest(jack_client_t* c, std::function<bool()> request, std::string* error,
                   const char* refused) {
    const auto answer = jackRequest<bool>(std::move(request), [c](bool) { closeClient(c); });
    if (!answer && error) *error = JackDevice::NotAnswering;
    if (answer && !*answer && error) *error = refused;
    return answer && *answer;
}

// Waits until no callback sees the link's device (a callback lasts a period
// at most; a server that stopped runs none).
void waitOutside(const JackLink& link) {
    for (int i = 0; i < 2000 && link.inside.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace

bool JackDevice::open(int, int rate, RenderFn render, std::string* error) {
    close();
    lost_ = false;
    reason_[0] = 0;
    client_ = openClient(clientName_, error);
    if (!client_) return false;
    link_ = new JackLink;
    if (!rateFits(client_, rate, error) || !registerPorts(error)) {
        close();
        return false;
    }
    rate_ = int(jack_get_sample_rate(client_));
    period_ = int(jack_get_buffer_size(client_));
    capacity_ = std::max(period_, MaxPeriod);
    mix_.assign(size_t(capacity_) * size_t(channels_), 0.0f);
    render_ = std::move(render);
    forgetScheduling();
    settled_ = false;
    xruns_ = 0;
    late_ = 0;
    worstNs_ = 0;
    setCallbacks();
    jack_client_t* c = client_;
    if (!clientRequest(
            c, [c] { return jack_activate(c) == 0; }, error,
            "the JACK server did not start the client") ||
        (portsWanted_.autoConnect && !connectToPlayback(error))) {
        close();
        return false;
    }
    return true;
}

// Set on the client itself, no request.
void JackDevice::setCallbacks() {
    link_->ports = ports_;
    link_->device.store(this);
    jack_set_process_callback(client_, &JackDevice::process, link_);
    jack_set_xrun_callback(
        client_,
        [](void* arg) {
            auto* link = static_cast<JackLink*>(arg);
            link->inside.fetch_add(1);
            if (JackDevice* d = link->device.load()) d->xrun();
            link->inside.fetch_sub(1);
            return 0;
        },
        link_);
    jack_on_info_shutdown(
        client_,
        [](jack_status_t, const char* reason, void* arg) {
            auto* link = static_cast<JackLink*>(arg);
            link->inside.fetch_add(1);
            if (JackDevice* d = link->device.load()) d->shutdown(reason);
            link->inside.fetch_sub(1);
        },
        link_);
}

bool JackDevice::registerPorts(std::string* error) {
    const int count =
        portsWanted_.outputs > 0 ? portsWanted_.outputs : int(playbackPorts(client_).size());
    channels_ = std::clamp(count, 2, MaxChannels);
    ports_.clear();
    jack_client_t* c = client_;
    const int n = channels_;
    const auto ports = jackRequest<std::vector<jack_port_t*>>(
        [c, n] {
            std::vector<jack_port_t*> made;
            for (int i = 0; i < n; ++i) {
                const std::string name = "out_" + std::to_string(i + 1);
                jack_port_t* p = jack_port_register(c, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                    JackPortIsOutput | JackPortIsTerminal, 0);
                if (!p) break;
                made.push_back(p);
            }
            return made;
        },
        [c](std::vector<jack_port_t*>) { closeClient(c); });
    if (!ports) {
        if (error) *error = NotAnswering;
        return false;
    }
    ports_ = *ports;
    if (int(ports_.size()) != n) {
        if (error) *error = "JACK refused the port out_" + std::to_string(ports_.size() + 1);
        return false;
    }
    JackSidePorts* side = portsWanted_.side;
    if (!side) return true;
    auto why = std::make_shared<std::string>();
    const auto made =
        jackRequest<bool>([side, c, why] { return side->registerPorts(c, why.get()); });
    if (!made) {
        if (error) *error = NotAnswering;
        return false;
    }
    if (!*made && error) *error = *why;
    return *made;
}

bool JackDevice::connectToPlayback(std::string* error) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto playback = playbackPorts(client_);
    for (size_t i = 0; i < ports_.size() && i < playback.size(); ++i)
        pairs.emplace_back(jack_port_name(ports_[i]), playback[i]);
    jack_client_t* c = client_;
    // A connection the server refuses is left to a patchbay, as before.
    return clientRequest(
        c,
        [c, pairs] {
            for (const auto& [from, to] : pairs)
                jack_connect(c, from.c_str(), to.c_str());
            return true;
        },
        error, "");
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
int JackDevice::process(uint32_t frames, void* arg) {
    auto* link = static_cast<JackLink*>(arg);
    link->inside.fetch_add(1);
    if (JackDevice* d = link->device.load()) {
        d->processCycle(frames);
    } else {
        for (jack_port_t* p : link->ports) {
            auto* out = static_cast<float*>(jack_port_get_buffer(p, frames));
            std::fill(out, out + frames, 0.0f);
        }
    }
    link->inside.fetch_sub(1);
    return 0;
}

void JackDevice::processCycle(uint32_t frames) {
    if (!settled_) {
        settleMixThread();
        settled_ = true;
    }
    const int64_t start = clockNs(CLOCK_THREAD_CPUTIME_ID);
    const int64_t wallStart = clockNs(CLOCK_MONOTONIC);
    const int cpu = sched_getcpu();
    renderCycle(frames);
    if (portsWanted_.side) portsWanted_.side->process(frames);
    const int64_t used = clockNs(CLOCK_THREAD_CPUTIME_ID) - start;
    const int64_t wall = clockNs(CLOCK_MONOTONIC) - wallStart;
    const int64_t own = std::min(used, wall);
    if (own > worstNs_.load(std::memory_order_relaxed))
        worstNs_.store(own, std::memory_order_relaxed);
    if (own * rate_ > int64_t(frames) * 1000000000) {
        const int64_t began = clockNs(CLOCK_REALTIME) - wall;
        lastLate_.store({began, wall, used, sched_getcpu() == cpu ? cpu : -1});
        late_.fetch_add(1, std::memory_order_release);
    }
}

void JackDevice::xrun() {
    xruns_.fetch_add(1, std::memory_order_relaxed);
    report(Notice::Xrun);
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

void JackDevice::shutdown(const char* reason) {
    if (lost_.load(std::memory_order_acquire)) return;
    std::strncpy(reason_, reason ? reason : "", sizeof reason_ - 1);
    lost_.store(true, std::memory_order_release);
    report(Notice::Lost);
}

std::string JackDevice::lostReason() const {
    if (!lost()) return {};
    return reason_[0] ? "the JACK server went away (" + std::string(reason_) + ")"
                      : "the JACK server went away";
}

// The callbacks leave the device first; then the client is deactivated and
// closed within the request limit. A close the server does not answer in
// time goes on on its own thread, which lets the link go once it is done.
// While an earlier request is unanswered the client is left as it is (one
// of its own requests that answers late closes it); its link writes silence.
void JackDevice::close() {
    if (client_) {
        JackLink* link = link_;
        jack_client_t* c = client_;
        const bool active = !lost();
        link->device.store(nullptr);
        waitOutside(*link);
        if (portsWanted_.side) portsWanted_.side->closed(); // no cycle reaches it now
        if (jackAnswering()) {
            if (runJackRequest(
                    [c, active] {
                        if (active) jack_deactivate(c);
                        jack_client_close(c);
                    },
                    [link] { delete link; }))
                delete link;
        }
    }
    client_ = nullptr;
    link_ = nullptr;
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
    if (!runJackRequest([c] { jack_client_close(c); })) {
        if (why) *why = JackDevice::NotAnswering;
        return false;
    }
    return true;
}

} // namespace audio
