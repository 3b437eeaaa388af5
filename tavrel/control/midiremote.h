// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/midiports.h"
#include "tavrel/playback/devicelinks.h"

#include <QString>
#include <deque>

class RemoteTarget;

// The MIDI link: the chosen input and output ports, the cue messages sent
// out, and remote control by a controller on the control channel.
//
// Incoming messages are queued; at each arrival the queue is read until one
// message matches a rule (on the control channel: controller 123, note on,
// program change, note off) and is acted on; the rest waits for the next
// arrival. Messages that match nothing are dropped. Nothing happens before a
// show is loaded. The target row is the first data byte minus 1.
class MidiRemote : public MidiOut {
public:
    static constexpr int QueueLimit = 4096;
    // Arrivals handled inside the wait of an earlier one, at most; deeper
    // ones stay queued for a later arrival.
    static constexpr int NestingLimit = 4;

    MidiRemote(MidiPorts& ports, RemoteTarget& target);
    ~MidiRemote() override;

    // The remote-control channel, 1-16.
    int channel = 1;

    // The chosen ports by product name; "None": no port.
    QString inPort() const { return inPort_; }
    QString outPort() const { return outPort_; }
    // Remembers the chosen ports without opening them (the start).
    void setPorts(const QString& in, const QString& out);
    // Opens the chosen ports; a port that fails is forgotten ("None").
    void OpenDevs();
    void CloseDevs();
    // A choice from a port menu: both ports are closed, the choice is
    // remembered and the chosen ports are opened. "None" closes both and
    // forgets that direction; the other stays closed until the next choice.
    void chooseInput(const QString& name);
    void chooseOutput(const QString& name);

    void sendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;

    // A message from the input port.
    void received(const MidiMessage& m);
    void MidiInput1MidiInput();
    int queued() const { return int(queue_.size()); }

private:
    bool act(const MidiMessage& m);
    bool isNone(const QString& name) const;
    int targetRow(int data1);
    void selectUnlessSelected(int row);

    MidiPorts& ports_;
    RemoteTarget& target_;
    QString inPort_ = QStringLiteral("None");
    QString outPort_ = QStringLiteral("None");
    std::deque<MidiMessage> queue_;
    bool dropLogged_ = false;
    bool unloadedLogged_ = false;
    int nesting_ = 0;
};
