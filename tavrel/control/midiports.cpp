// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/midiports.h"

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

void MemoryMidiPorts::receive(const MidiMessage& m) {
    if (received_) received_(m);
}
