// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "support/jackserver.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <mutex>
#include <string>
#include <vector>

// A MIDI controller and a MIDI sound module on JACK: "controller-N:out"
// sends what the test queues, "controller-N:in" keeps what arrives (N: the
// test's process id, see testClientName).
class JackMidiPeer {
public:
    JackMidiPeer() {
        client_ = jack_client_open(name_.c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackMidiPeer::process, this);
        jack_activate(client_);
    }
    ~JackMidiPeer() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && out_ && in_; }
    // The full name of one of its ports ("controller-N:out").
    std::string port(const char* which) const { return name_ + ":" + which; }
    // Connects the two ports to and from the program's; false when they are
    // not there.
    bool connect() {
        const std::string program = testClientName("tavrel");
        const int a = jack_connect(client_, port("out").c_str(), (program + "-midi-in:in").c_str());
        const int b =
            jack_connect(client_, (program + "-midi-out:out").c_str(), port("in").c_str());
        return (a == 0 || a == EEXIST) && (b == 0 || b == EEXIST);
    }
    // True while a client of that name is on the server.
    bool clientThere(const std::string& name) const {
        char* uuid = jack_get_uuid_for_client_name(client_, name.c_str());
        jack_free(uuid);
        return uuid != nullptr;
    }
    void send(std::vector<uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        outgoing_.push_back(std::move(bytes));
    }
    std::vector<std::vector<uint8_t>> received() {
        std::lock_guard lock(mutex_);
        return incoming_;
    }
    // JACK's clock (us) at the start of the cycle that last sent something;
    // -1: nothing sent yet.
    int64_t lastSentUsecs() const { return lastSent_.load(); }

private:
    // A test's client: the lock is short and never held long by the test.
    static int process(jack_nframes_t frames, void* self) {
        auto* p = static_cast<JackMidiPeer*>(self);
        void* out = jack_port_get_buffer(p->out_, frames);
        void* in = jack_port_get_buffer(p->in_, frames);
        jack_midi_clear_buffer(out);
        std::lock_guard lock(p->mutex_);
        for (const auto& m : p->outgoing_)
            jack_midi_event_write(out, 0, m.data(), m.size());
        if (!p->outgoing_.empty())
            p->lastSent_ =
                int64_t(jack_frames_to_time(p->client_, jack_last_frame_time(p->client_)));
        p->outgoing_.clear();
        const uint32_t n = jack_midi_get_event_count(in);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, in, i) == 0)
                p->incoming_.emplace_back(e.buffer, e.buffer + e.size);
        }
        return 0;
    }

    const std::string name_ = testClientName("controller");
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::atomic<int64_t> lastSent_{-1};
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> outgoing_, incoming_;
};
