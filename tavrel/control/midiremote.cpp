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

MidiRemote::MidiRemote(MidiPorts& ports, RemoteTarget& target)
    : ports_(ports), target_(target),
      input_(
          QStringLiteral("Midi input"),
          [this](const RemoteInput::Item& item) {
              if (item.bytes.size() != 3 || !target_.showLoaded()) return;
              act({std::uint8_t(item.bytes[0]), std::uint8_t(item.bytes[1]),
                   std::uint8_t(item.bytes[2])});
          },
          QueueLimit) {}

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
    input_.clear();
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
    const char bytes[] = {char(m.status), char(m.data1), char(m.data2)};
    input_.push(QByteArray(bytes, 3));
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
