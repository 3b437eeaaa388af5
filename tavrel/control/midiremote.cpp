// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/midiremote.h"

#include "common/writelog.h"
#include "tavrel/control/remotetarget.h"

namespace {

constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr std::uint8_t AllNotesOff = 123;
constexpr int RewindWaitMs = 1200;
const QString None = QStringLiteral("None");

} // namespace

MidiRemote::MidiRemote(MidiPorts& ports, RemoteTarget& target) : ports_(ports), target_(target) {}

MidiRemote::~MidiRemote() {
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
    if (!isNone(inPort_) &&
        !ports_.openInput(inPort_, [this](const MidiMessage& m) { received(m); })) {
        WriteLog("Midi input port " + inPort_ + " could not be opened");
        inPort_ = None;
    }
    if (!isNone(outPort_) && !ports_.openOutput(outPort_)) {
        WriteLog("Midi output port " + outPort_ + " could not be opened");
        outPort_ = None;
    }
}

void MidiRemote::CloseDevs() {
    ports_.close();
    queue_.clear();
}

void MidiRemote::chooseInput(const QString& name) {
    CloseDevs();
    inPort_ = isNone(name) ? None : name;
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

// Nothing is done before a show is loaded, and nothing is kept for later
// either: a message kept then would be acted on at the next arrival, and each
// message after it one arrival late, for the rest of the show.
void MidiRemote::received(const MidiMessage& m) {
    if (!target_.showLoaded()) {
        if (!unloadedLogged_)
            LogAt(1, QStringLiteral("Midi input: no show loaded, message dropped"));
        unloadedLogged_ = true;
        return;
    }
    unloadedLogged_ = false;
    if (int(queue_.size()) >= QueueLimit) {
        if (!dropLogged_) WriteLog(QStringLiteral("Midi input: queue full, messages dropped"));
        dropLogged_ = true;
        return;
    }
    dropLogged_ = false;
    queue_.push_back(m);
    MidiInput1MidiInput();
}

void MidiRemote::MidiInput1MidiInput() {
    if (!target_.showLoaded() || nesting_ >= NestingLimit) return;
    ++nesting_;
    while (!queue_.empty()) {
        const MidiMessage m = queue_.front();
        queue_.pop_front();
        if (act(m)) break;
    }
    --nesting_;
}

int MidiRemote::targetRow(int data1) {
    const int row = data1 - 1;
    if (row >= 0 && row < target_.rowCount()) return row;
    LogAt(1, "Midi error in row " + QString::number(row));
    return 0;
}

void MidiRemote::selectUnlessSelected(int row) {
    if (row != target_.selectedRow()) target_.selectRow(row);
}

bool MidiRemote::act(const MidiMessage& m) {
    const std::uint8_t ch = std::uint8_t(channel - 1);
    if (m.status == ControlChange + ch && m.data1 == AllNotesOff) {
        target_.stopAll();
        target_.selectRow(target_.selectedRow());
    } else if (m.status == NoteOn + ch) {
        if (!target_.goAllowed(QStringLiteral("MIDI note"))) return true;
        selectUnlessSelected(targetRow(m.data1));
        target_.playSelected(QStringLiteral("midi"));
    } else if (m.status == ProgramChange + ch) {
        target_.selectRow(targetRow(m.data1));
    } else if (m.status == NoteOff + ch) {
        const int row = targetRow(m.data1);
        selectUnlessSelected(row);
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
