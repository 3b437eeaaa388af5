// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Hands every complete message from the MIDI input port to each listener, in
// arrival order, on the main thread: channel messages (remote control),
// system exclusive (MIDI Show Control, full-frame time code) and system
// common (time code quarter frames). A listener takes what it knows and
// leaves the rest. Listeners are added once, at start, and live as long as
// the router.
class MidiInputRouter {
public:
    using Listener = std::function<void(std::span<const std::uint8_t> message)>;
    void listen(Listener l) { listeners_.push_back(std::move(l)); }
    void deliver(std::span<const std::uint8_t> message) const {
        for (const Listener& l : listeners_)
            l(message);
    }

private:
    std::vector<Listener> listeners_;
};
