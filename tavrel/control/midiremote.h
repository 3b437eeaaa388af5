// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/remoteinput.h"
#include "tavrel/control/midiinputrouter.h"
#include "tavrel/control/midiports.h"
#include "tavrel/playback/devicelinks.h"

#include <QString>
#include <QTimer>
#include <deque>
#include <map>
#include <optional>
#include <vector>

class RemoteTarget;

// The MIDI link: the chosen input and output ports, the cue messages sent
// out, remote control by a controller on the control channel and by MIDI
// Show Control, and the optional note feedback of the playing cues.
//
// Every complete message from the input port goes to the router's listeners
// (inputRouter()); this link is the first. Its messages go into a
// RemoteInput and are carried out from the event loop, in order, a few per
// turn: each that matches a rule (on the control channel: controller 123,
// note on, program change, note off; an MSC message for this device) is
// acted on, the others are dropped. Messages that arrive during a wait (the
// rewind after a note off) are carried out inside it, RemoteInput::MaxNesting
// deep at most. Nothing happens before a show is loaded, and nothing is kept
// for later. The target row is the first data byte minus 1 (plus 128 for
// each bank, with cueBanks on); a note on fires that row or nothing. A note
// on with velocity 0 is a note off (a keyboard's key up), never a GO.
class MidiRemote : public MidiOut {
public:
    static constexpr int QueueLimit = 4096;

    MidiRemote(MidiPorts& ports, RemoteTarget& target);
    ~MidiRemote() override;

    // The remote-control channel, 1-16.
    int channel = 1;
    // Controller 0 (bank select) on the control channel sets the bank: the
    // cue of a note or program number n is then bank * 128 + n (cues past
    // 127). Off: controller 0 is ignored, as it always was.
    bool cueBanks = false;
    // MIDI Show Control: the device ID answered (0-111; 127: every ID) and
    // the command format (0x7F: every format). A message to every device
    // (127) or of every format (7F) is always answered.
    int mscDevice = 127;
    int mscFormat = 0x7F;
    // Note feedback: a note on (velocity 127) on the control channel when a
    // cue starts, its note off when it has ended; the note is the cue number
    // (with cueBanks on, cues past 127 get their bank first).
    bool noteFeedback = false;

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
    void sendSysex(const std::vector<std::uint8_t>& bytes) override;

    // Every message from the input port passes here; another reader (time
    // code) listens with inputRouter().listen(...).
    MidiInputRouter& inputRouter() { return router_; }
    // A message from the input port, for the remote control.
    void received(std::span<const std::uint8_t> message);

    // Note feedback: a cue was fired; the cues that play now (rows).
    void cueStarted(int row);
    void playingNow(const std::vector<int>& rows);
    int queued() const { return int(input_.pending()); }
    // Carries out what is queued now, as the event loop would (tests).
    void runPending() { input_.runAll(); }

private:
    void carryOut(const QByteArray& bytes);
    bool act(const MidiMessage& m);
    bool feedbackNote(int row, bool on);
    void actMsc(std::span<const std::uint8_t> bytes);
    bool forThisDevice(std::uint8_t device, std::uint8_t format) const;
    // MSC commands with a cue number: the row it names, or nothing (logged).
    std::optional<int> mscRow(const QString& what, const QString& cue);
    void mscGo(const QString& cue);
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
    int bank_ = 0;
    // Rows whose feedback note is on, with the showPlaying() calls left to
    // see them playing before their note goes off.
    std::map<int, int> lit_;
    LogBudget mscLog_{20};
    MidiInputRouter router_;
    RemoteInput input_;
};
