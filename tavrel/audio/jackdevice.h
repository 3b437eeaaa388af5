// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiodevice.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// JACK output: one client (named "tavrel" unless the setting JackClientName
// names another) with the ports out_1..out_N (N = JackPorts::outputs, or the
// server's playback ports, 2..8), connected in order to the system playback
// ports unless autoConnect is off: then they are left for a patchbay (or a
// session manager) to connect. Which server:
// libjack's choice (JACK_DEFAULT_SERVER, else "default"); a server is never
// started by the program.
//
// libjack binds a socket named after the client alone (not its server) while
// a client opens, so two programs that open clients of the same name at the
// same moment, even on two servers, can take each other's socket: programs
// that run side by side on servers of their own need names of their own.
//
// The engine's render runs inside JACK's process callback at the server's
// rate and period (the server decides both; open() ignores the period asked
// for, and refuses, with the reason, a rate asked for that is not the
// server's) into a buffer made at open(), then is split into the port
// buffers: no allocation, no lock, no log on that thread.
//
// A server that goes away (killed) leaves the device silent and lost(): the
// lost handler runs once on JACK's thread (it must only set flags and queue),
// lostReason() then says why; close() still works.
//
// Every request to the server (open, ports, activation, connections, close)
// is a time-limited JackRequest: a server that does not answer (stopped)
// fails open() with NotAnswering, and close() returns within the limit,
// leaving the client to the request's thread. JACK's threads call back
// through a JackLink, which the device leaves before it lets the client go,
// so that a client that answers late never reaches a device that is gone.
//
// The process thread's scheduling is the server's (real-time when the server
// runs real-time); the device notes it at its first period.
namespace audio {

struct JackLink;

// Ports besides the mix's that ride on the same client and cycle (timecode
// out and in). registerPorts runs at open() before the client is active, as
// a time-limited JACK request, and may allocate; process runs in JACK's
// process callback after the mix and keeps its rules (no allocation, no
// lock, no log); closed() runs once no cycle can reach it any more.
class JackSidePorts {
public:
    virtual ~JackSidePorts() = default;
    virtual bool registerPorts(jack_client_t* client, std::string* error) = 0;
    virtual void process(uint32_t frames) = 0;
    virtual void closed() = 0;
};

// The settings JackOutputs and JackAutoConnect.
struct JackPorts {
    int outputs = 0; // 0: one per physical playback port (2..8); else 2..8
    bool autoConnect = true;
    JackSidePorts* side = nullptr; // not owned; outlives the device
};

class JackDevice : public AudioDevice {
public:
    explicit JackDevice(std::string clientName = DefaultClientName, JackPorts ports = {})
        : clientName_(std::move(clientName)), portsWanted_(ports) {}
    static inline const char* DefaultClientName = "tavrel";
    static inline const char* NotAnswering = "the JACK server is not answering";
    ~JackDevice() override { close(); }
    bool open(int periodFrames, int rate, RenderFn render, std::string* error) override;
    void close() override;
    int channels() const override { return channels_; }
    int periodFrames() const override { return period_; }
    int rate() const override { return rate_; }
    bool lost() const override { return lost_.load(std::memory_order_acquire); }
    std::string lostReason() const override;
    int64_t xruns() const override { return xruns_.load(std::memory_order_relaxed); }
    int64_t lateRenders() const override { return late_.load(std::memory_order_relaxed); }
    double worstRenderPercent() const override;
    bool lastLatePeriod(LatePeriod* p) const override { return lastLate_.load(p); }
    bool serverSchedules() const override { return true; }

private:
    static int process(uint32_t frames, void* link);
    void processCycle(uint32_t frames);
    void renderCycle(uint32_t frames);
    void shutdown(const char* reason);
    void xrun();
    void setCallbacks();
    bool registerPorts(std::string* error);
    bool connectToPlayback(std::string* error);

    std::string clientName_;
    JackPorts portsWanted_;
    jack_client_t* client_ = nullptr;
    JackLink* link_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::vector<float> mix_; // interleaved, made at open()
    int capacity_ = 0;       // frames that mix_ holds
    int channels_ = 2;
    int period_ = 256;
    int rate_ = DefaultMixRate;
    RenderFn render_;
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> xruns_{0};
    std::atomic<int64_t> late_{0};
    std::atomic<int64_t> worstNs_{0}; // processor time of the longest render
    LatePeriodSlot lastLate_;
    char reason_[256] = {};
    bool settled_ = false; // the process thread's own
};

// The JACK server as one card, "JACK (<client name>)".
class JackBackend : public DeviceBackend {
public:
    explicit JackBackend(std::string clientName = JackDevice::DefaultClientName,
                         JackPorts ports = {})
        : clientName_(std::move(clientName)), ports_(ports) {}
    std::vector<DeviceInfo> list() override;
    std::unique_ptr<AudioDevice> create(int index) override;

    // True when a server answers a client of this name; otherwise false with
    // the reason. Starts no server.
    static bool usable(const std::string& clientName, std::string* why);

private:
    std::string clientName_;
    JackPorts ports_;
};

} // namespace audio
