// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/midiremote.h"

#include "common/writelog.h"

#include "tavrel/control/mscmessage.h"
#include "tavrel/control/remotetarget.h"
#include <QCoreApplication>

namespace {

// Turns messages from a MIDI input into commands on the remote target, and keeps the chosen ports
// open. A message passes from the port through the router to received(), which filters and queues
// it; the queue later hands it to carryOut(), which sends channel messages to act() and show
// control to actMsc(). Opening, closing and the rescan timer share the two open flags, which tell
// a port that went away from one that came back.
constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr std::uint8_t AllNotesOff = 123;
constexpr std::uint8_t BankSelect = 0;
constexpr std::uint8_t ReleaseVelocity = 64; // a note off's velocity when the keyboard sends none
constexpr int RewindWaitMs = 1200;
const QString None = QStringLiteral("None");

} // namespace

MidiRemote::MidiRemote(MidiPorts& ports, RemoteTarget& target)
    : ports_(ports), target_(target),
      input_(
          QStringLiteral("Midi input"), [this](const RemoteInput::Item& i) { carryOut(i.bytes); },
          QueueLimit) {
    router_.listen([this](std::span<const std::uint8_t> m) { received(m); });
    rescanTimer_.setInterval(RescanMs);
    rescanTimer_.callOnTimeout([this] { rescan(); });
}

MidiRemote::~MidiRemote() {
    // The input callback holds a pointer to this object, so the ports must stop delivering before
    // the router and the queue are destroyed.
    ports_.close();
}

bool MidiRemote::isNone(const QString& name) const {
    return name.isEmpty() || name.compare(None, Qt::CaseInsensitive) == 0;
}

void MidiRemote::setPorts(const QString& in, const QString& out) {
    inPort_ = isNone(in) ? None : in;
    outPort_ = isNone(out) ? None : out;
}

void MidiRemote::OpenDevs() {
    inOpen_ =
        !isNone(inPort_) &&
        ports_.openInput(inPort_, [this](std::span<const std::uint8_t> m) { router_.deliver(m); });
    outOpen_ = !isNone(outPort_) && ports_.openOutput(outPort_);
    const bool missing = (!isNone(inPort_) && !inOpen_) || (!isNone(outPort_) && !outOpen_);
    // The flag holds back repeats while a chosen port stays missing; a call that finds them all
    // open resets it, so a later loss is logged again.
    if (missing && !missingLogged_)
        WriteLog(QStringLiteral("Midi port missing (input %1, output %2): looked for every %3 s")
                     .arg(inOpen_ || isNone(inPort_) ? QStringLiteral("open") : inPort_,
                          outOpen_ || isNone(outPort_) ? QStringLiteral("open") : outPort_)
                     .arg(RescanMs / 1000));
    missingLogged_ = missing;
    // The timer needs an application's event loop. It also runs when both ports opened, as that is
    // how a port that goes away later is noticed.
    if (QCoreApplication::instance() && (!isNone(inPort_) || !isNone(outPort_)))
        rescanTimer_.start();
}

void MidiRemote::CloseDevs() {
    rescanTimer_.stop();
    ports_.close();
    inOpen_ = outOpen_ = false;
    // Drops what is still queued. rescan() closes the ports without this step, so messages that
    // came in before a port was lost are still carried out.
    input_.clear();
}

// A chosen port that went away is closed; one that is there again is opened
// (both directions, as the ports close together).
void MidiRemote::rescan() {
    const bool inThere = isNone(inPort_) || ports_.inputs().contains(inPort_);
    const bool outThere = isNone(outPort_) || ports_.outputs().contains(outPort_);
    // Unplugging an open input makes it lost and clears its flag; when its name is listed again,
    // the flag is still false and it counts as back.
    const bool lost = (inOpen_ && !inThere) || (outOpen_ && !outThere);
    const bool back =
        (!isNone(inPort_) && !inOpen_ && inThere) || (!isNone(outPort_) && !outOpen_ && outThere);
    if (!lost && !back) return;
    if (lost) WriteLog(QStringLiteral("Midi port went away; looking for it again"));
    ports_.close();
    inOpen_ = outOpen_ = false;
    OpenDevs();
    if (back && (inOpen_ || outOpen_))
        WriteLog(QStringLiteral("Midi ports opened again (input %1, output %2)")
                     .arg(inOpen_ ? inPort_ : None, outOpen_ ? outPort_ : None));
}

void MidiRemote::chooseInput(const QString& name) {
    CloseDevs();
    inPort_ = isNone(name) ? None : name;
    // With "None" the timer that CloseDevs() stopped stays stopped, so no rescan reopens the other
    // direction.
    if (!isNone(inPort_)) OpenDevs();
}

void MidiRemote::chooseOutput(const QString& name) {
    CloseDevs();
    outPort_ = isNone(name) ? None : name;
    if (!isNone(outPort_)) OpenDevs();
}

void MidiRemote::sendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if (!ports_.send({status, data1, data2}))
        LogAt(1, QStringLiteral("Midi output: no port open, message dropped"));
}

void MidiRemote::sendSysex(const std::vector<std::uint8_t>& bytes) {
    if (!ports_.sendSysex(bytes))
        LogAt(1, QStringLiteral("Midi output: no port open, message dropped"));
}

// Channel messages are kept as three bytes, MSC messages whole; the rest
// (time code, other system exclusive) is for other listeners. Nothing is
// done before a show is loaded, and nothing is kept for later either: a
// message kept then would be acted on at the next arrival, and each message
// after it one arrival late, for the rest of the show.
void MidiRemote::received(std::span<const std::uint8_t> m) {
    const bool channelMessage = !m.empty() && m[0] >= 0x80 && m[0] < 0xF0 && m.size() <= 3;
    if (!channelMessage && !msc::isMsc(m)) return;
    if (!target_.showLoaded()) {
        // One log line for a whole run of dropped messages; the next message that is accepted arms
        // it again.
        if (!unloadedLogged_)
            LogAt(1, QStringLiteral("Midi input: no show loaded, message dropped"));
        unloadedLogged_ = true;
        return;
    }
    unloadedLogged_ = false;
    QByteArray bytes(reinterpret_cast<const char*>(m.data()), qsizetype(m.size()));
    // carryOut() tells the two kinds apart by size, so short messages are filled up: C0 05 becomes
    // C0 05 00. A show control message has at least four bytes and can't be mistaken for one.
    if (channelMessage) bytes.resize(3, '\0');
    input_.push(bytes);
}

void MidiRemote::carryOut(const QByteArray& bytes) {
    // Asked again because the message has waited in the queue, and the show may have been closed
    // since.
    if (!target_.showLoaded()) return;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    if (bytes.size() == 3 && b[0] < 0xF0)
        act({b[0], b[1], b[2]});
    else
        actMsc({b, std::size_t(bytes.size())});
}

int MidiRemote::targetRow(int data1) {
    // Notes count cues from 1, rows from 0. With cueBanks on and bank 1, note 5 gives 128 + 5 - 1
    // = row 132, which is cue 133.
    const int row = (cueBanks ? bank_ * 128 : 0) + data1 - 1;
    if (row >= 0 && row < target_.rowCount()) return row;
    LogAt(1, "Midi error in row " + QString::number(row));
    return 0;
}

void MidiRemote::selectUnlessSelected(int row) {
    if (row != target_.selectedRow()) target_.selectRow(row);
}

bool MidiRemote::act(const MidiMessage& message) {
    // The status byte counts channels from 0: channel 10 gives 9, so its note on is 0x99.
    const std::uint8_t ch = std::uint8_t(channel - 1);
    MidiMessage m = message;
    // The velocity put in must not be 0, or the key up would take the pause branch below instead
    // of stop and rewind.
    if (m.status == NoteOn + ch && m.data2 == 0)
        m = {std::uint8_t(NoteOff + ch), m.data1, ReleaseVelocity};
    if (m.status == ControlChange + ch && m.data1 == AllNotesOff) {
        target_.stopAll();
        target_.selectRow(target_.selectedRow());
    } else if (m.status == ControlChange + ch && m.data1 == BankSelect && cueBanks) {
        // The bank stays in force for later notes and program changes until another bank select
        // arrives.
        bank_ = m.data2;
    } else if (m.status == NoteOn + ch) {
        if (!target_.goAllowed(QStringLiteral("MIDI note"))) return true;
        const int row = targetRow(m.data1);
        selectUnlessSelected(row);
        // Preparing the row may have waited while another command moved the
        // selection: this row or nothing.
        if (target_.selectedRow() != row) {
            LogAt(1, QStringLiteral("Midi note: another cue was selected meanwhile, cue %1 not "
                                    "fired")
                         .arg(row + 1));
            return true;
        }
        target_.playSelected(QStringLiteral("midi"));
    } else if (m.status == ProgramChange + ch) {
        target_.selectRow(targetRow(m.data1));
    } else if (m.status == NoteOff + ch) {
        const int row = targetRow(m.data1);
        selectUnlessSelected(row);
        // Velocity 0 in a real note off only pauses the cue's sound; any other velocity stops the
        // cue, waits and rewinds.
        if (m.data2 == 0) {
            target_.pauseRowSound(row);
        } else {
            target_.stopRow(row);
            target_.wait(RewindWaitMs);
            target_.rewind();
            LogAt(1, "Midi: cue " + QString::number(row + 1) + " stopped and rewound");
        }
    } else {
        return false;
    }
    return true;
}
