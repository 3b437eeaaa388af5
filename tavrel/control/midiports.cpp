// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/midiports.h"

// Keeps MIDI traffic in memory: a port opens only if its name is in the list that was filled in,
// sends are recorded while an output name is set, and incoming bytes go straight to the stored
// callback.
bool MemoryMidiPorts::openInput(const QString& name, Receiver received) {
    if (!inputNames.contains(name)) return false;
    openIn_ = name;
    received_ = std::move(received);
    return true;
}

bool MemoryMidiPorts::openOutput(const QString& name) {
    if (!outputNames.contains(name)) return false;
    openOut_ = name;
    return true;
}

void MemoryMidiPorts::close() {
    openIn_.clear();
    openOut_.clear();
    received_ = nullptr;
}

bool MemoryMidiPorts::send(const MidiMessage& m) {
    if (openOut_.isEmpty()) return false;
    sent.push_back(m);
    return true;
}

bool MemoryMidiPorts::sendSysex(std::span<const std::uint8_t> bytes) {
    if (openOut_.isEmpty()) return false;
    sentSysex.emplace_back(bytes.begin(), bytes.end());
    return true;
}

// A channel message of its length (program change and channel pressure have
// one data byte).
void MemoryMidiPorts::receive(const MidiMessage& m) {
    // The high half of the status is the message type, the low half the channel: 0xC5 masks to
    // 0xC0 and is delivered as two bytes, 0x95 as three.
    const bool twoBytes = (m.status & 0xF0) == 0xC0 || (m.status & 0xF0) == 0xD0;
    receiveBytes(twoBytes ? std::vector<std::uint8_t>{m.status, m.data1}
                          : std::vector<std::uint8_t>{m.status, m.data1, m.data2});
}

void MemoryMidiPorts::receiveBytes(std::vector<std::uint8_t> bytes) {
    if (received_) received_(bytes);
}
