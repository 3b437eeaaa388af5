// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/remoteinput.h"
#include "tavrel/control/midiports.h"
#include "tavrel/playback/devicelinks.h"

#include <QString>
#include <QTimer>
#include <deque>

class RemoteTarget;

// The MIDI link: the chosen input and output ports, the cue messages sent
// out, and remote control by a controller on the control channel.
//
// Incoming messages go into a RemoteInput and are carried out from the event
// loop, in order, a few per turn: each that matches a rule (on the control
// channel: controller 123, note on, program change, note off) is acted on,
// the others are dropped. Messages that arrive during a wait (the rewind
// after a note off) are carried out inside it, RemoteInput::MaxNesting deep
// at most. Nothing happens before a show is loaded, and nothing is kept for
// later. The target row is the first data byte minus 1; a note on fires that
// row or nothing.
class MidiRemote : public MidiOut {
public:
    static constexpr int QueueLimit = 4096;

    MidiRemote(MidiPorts& ports, RemoteTarget& target);
    ~MidiRemote() override;

    // The remote-control channel, 1-16.
    int channel = 1;

    // The chosen ports by product name; "None": no port.
    QString inPort() const { return inPort_; }
    QString outPort() const { return outPort_; }
    // Remembers the chosen ports without opening them (the start).
    void setPorts(const QString& in, const QString& out);
    // Opens the chosen ports. A chosen port that is not there keeps its name
    // (and so the settings file keeps it): it is looked for again every
    // RescanMs and opened when it comes back, as is an open port that went
    // away (a controller unplugged or restarted under the same name).
    void OpenDevs();
    static constexpr int RescanMs = 3000;
    // One look at the ports (the rescan timer's work; tests call it).
    void rescan();
    bool inputOpen() const { return inOpen_; }
    bool outputOpen() const { return outOpen_; }
    void CloseDevs();
    // A choice from a port menu: both ports are closed, the choice is
    // remembered and the chosen ports are opened. "None" closes both and
    // forgets that direction; the other stays closed until the next choice.
    void chooseInput(const QString& name);
    void chooseOutput(const QString& name);

    void sendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;

    // A message from the input port.
    void received(const MidiMessage& m);
    int queued() const { return int(input_.pending()); }
    // Carries out what is queued now, as the event loop would (tests).
    void runPending() { input_.runAll(); }

private:
    bool act(const MidiMessage& m);
    bool isNone(const QString& name) const;
    int targetRow(int data1);
    void selectUnlessSelected(int row);

    MidiPorts& ports_;
    RemoteTarget& target_;
    QString inPort_ = QStringLiteral("None");
    QString outPort_ = QStringLiteral("None");
    bool unloadedLogged_ = false;
    bool inOpen_ = false, outOpen_ = false;
    bool missingLogged_ = false;
    QTimer rescanTimer_;
    RemoteInput input_;
};
