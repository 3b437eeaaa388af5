// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI Show Control in, and the note feedback of the playing cues.
#include "common/writelog.h"
#include "tavrel/control/midiremote.h"
#include "tavrel/control/mscmessage.h"
#include "tavrel/control/remotetarget.h"

namespace {

const QString Trigger = QStringLiteral("msc");
const QString Source = QStringLiteral("MSC");

} // namespace

bool MidiRemote::forThisDevice(std::uint8_t device, std::uint8_t format) const {
    const bool device_ = mscDevice == msc::AllCall || device == msc::AllCall || device == mscDevice;
    const bool format_ =
        mscFormat == msc::AllFormats || format == msc::AllFormats || format == mscFormat;
    return device_ && format_;
}

std::optional<int> MidiRemote::mscRow(const QString& what, const QString& cue) {
    const std::optional<int> row = msc::cueRow(cue);
    if (row && *row < target_.rowCount()) return row;
    mscLog_.write("MSC " + what + ": no cue " + cue + ", nothing done");
    return std::nullopt;
}

// GO with a cue number fires that cue or nothing; without one it is the Play
// button (the selected cue).
void MidiRemote::mscGo(const QString& cue) {
    if (!target_.goAllowed(Source)) return;
    if (cue.isEmpty()) {
        target_.pressPlayFrom(Source);
        return;
    }
    const std::optional<int> row = mscRow(QStringLiteral("GO"), cue);
    if (!row) return;
    if (*row != target_.selectedRow()) target_.selectRow(*row);
    if (target_.selectedRow() != *row) {
        mscLog_.write("MSC GO: another cue was selected meanwhile, cue " + cue + " not fired");
        return;
    }
    target_.playSelected(Trigger);
}

// STOP halts (pauses) and RESUME goes on, the named cue or all that play;
// LOAD selects and prepares the named cue; ALL_OFF is Stop All.
void MidiRemote::actMsc(std::span<const std::uint8_t> bytes) {
    QString why;
    const std::optional<msc::Message> m = msc::parse(bytes, &why);
    if (!m) {
        mscLog_.write("MSC message refused: " + why);
        return;
    }
    if (!forThisDevice(m->device, m->format)) return;
    const QString name = msc::commandName(m->command);
    std::optional<int> row;
    switch (m->command) {
    case msc::Go:
        mscGo(m->cue);
        break;
    case msc::Stop:
        if (m->cue.isEmpty())
            target_.pause();
        else if ((row = mscRow(name, m->cue)))
            target_.pauseRowSound(*row);
        break;
    case msc::Resume:
        if (m->cue.isEmpty())
            target_.resume();
        else if ((row = mscRow(name, m->cue)))
            target_.resumeCue(*row);
        break;
    case msc::Load:
        if ((row = mscRow(name, m->cue))) target_.selectRow(*row);
        break;
    case msc::AllOff:
        target_.stopAll();
        target_.selectRow(target_.selectedRow());
        break;
    default:
        mscLog_.write("MSC " + name + " ignored");
        return;
    }
}

void MidiRemote::cueStarted(int row) {
    if (!noteFeedback || row < 0) return;
    if (lit_.contains(row) || feedbackNote(row, true)) lit_[row] = 1;
}

// A row fired but not yet seen playing keeps its note for one more look; a
// cue that never plays (a MIDI cue) goes dark at the next.
void MidiRemote::playingNow(const std::vector<int>& rows) {
    if (!noteFeedback) return;
    for (const int row : rows)
        if (lit_.contains(row) || feedbackNote(row, true)) lit_[row] = 0;
    for (auto it = lit_.begin(); it != lit_.end();) {
        const bool playing = std::find(rows.begin(), rows.end(), it->first) != rows.end();
        if (playing || it->second-- > 0) {
            ++it;
            continue;
        }
        feedbackNote(it->first, false);
        it = lit_.erase(it);
    }
}

// The note is the cue number; past 127 it needs its bank first (cueBanks),
// without banks such cues have no feedback.
bool MidiRemote::feedbackNote(int row, bool on) {
    const int cue = row + 1;
    if (cue > 127 && !cueBanks) return false;
    const std::uint8_t ch = std::uint8_t(channel - 1);
    if (cueBanks) sendShort(std::uint8_t(0xB0 + ch), 0, std::uint8_t(std::min(cue / 128, 127)));
    sendShort(std::uint8_t((on ? 0x90 : 0x80) + ch), std::uint8_t(cue % 128), on ? 127 : 0);
    return true;
}
