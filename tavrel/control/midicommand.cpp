// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/midicommand.h"

#include "common/dialogs.h"

#include <QStringList>

namespace {

MidiParseResult refuse(const QString& why) {
    return {std::nullopt, why};
}

std::optional<int> number(const QString& text, int base) {
    bool ok = false;
    const int v = text.toInt(&ok, base);
    if (!ok || text.isEmpty() || text.startsWith('-') || text.startsWith('+')) return std::nullopt;
    return v;
}

} // namespace

MidiParseResult ParseMidi(const QString& command, int midiChannel) {
    const QString text = command.toUpper();
    if (!text.contains('.'))
        return refuse(QStringLiteral("Midi commands must have at least one \".\"."));
    const QStringList fields = text.split('.');
    const QString& head = fields[0];
    if (head.size() == 2 && head[1] == '0')
        return refuse(QStringLiteral("Device number cannot be 0."));
    const QString invalid = "The command " + command + " is not a valid Midi message.";
    if (head.size() != 2 || !head[1].isDigit() || fields.size() > 3) return refuse(invalid);
    if (head[1].digitValue() == midiChannel)
        return refuse(QStringLiteral("Device number cannot be the same as MidiChannel\r(defined in "
                                     "the .ini file)"));

    const auto status = number(head, 16);
    if (!status || *status - 1 < 0x80 || *status - 1 > 0xEF) return refuse(invalid);
    MidiShortMessage m;
    m.status = std::uint8_t(*status - 1);
    const bool threeFields = fields.size() == 3;
    const auto data1 = number(fields[1], threeFields ? 16 : 10);
    if (!data1 || *data1 > 0x7F) return refuse(invalid);
    m.data1 = std::uint8_t(*data1);
    if (threeFields) {
        const auto data2 = number(fields[2], 16);
        if (!data2 || *data2 > 0x7F) return refuse(invalid);
        m.data2 = std::uint8_t(*data2);
    }
    return {m, {}};
}

void ShowMidiCommandProblem(const QString& error) {
    ShowMessage(QStringLiteral("Midi Command problem"), error, DialogKind::Error, Ok);
}
