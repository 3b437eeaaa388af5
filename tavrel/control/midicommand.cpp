// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/midicommand.h"

#include "common/dialogs.h"
#include "tavrel/control/mscmessage.h"

#include <QStringList>

namespace {

// Parses the text of a MIDI cue into either a short message or a system exclusive one, or into an
// error text for the operator. ParseMidi() works on an upper-case copy and sends texts whose first
// word is MSC to parseMsc(), the rest through the dotted-field checks. A refusal carries no
// message, and a success carries an empty error. The error texts that quote the command use it as
// the operator typed it.
MidiParseResult refuse(const QString& why) {
    return {std::nullopt, why};
}

std::optional<int> number(const QString& text, int base) {
    bool ok = false;
    const int v = text.toInt(&ok, base);
    // toInt() accepts a sign, which has no place in a MIDI field, so "+5" is refused here.
    if (!ok || text.isEmpty() || text.startsWith('-') || text.startsWith('+')) return std::nullopt;
    return v;
}

bool isMscText(const QString& text) {
    return text.simplified().section(' ', 0, 0) == QLatin1String("MSC");
}

// The words after the command: up to three numbers, then DEVICE and FORMAT.
QString readMscOptions(const QStringList& words, msc::Message& m) {
    // Words 0 and 1 are MSC and the command. Numbers fill cue, list and path in that order and end
    // at the first word that does not begin with a digit; a fourth number falls through to the
    // loop below and is refused as unexpected. An empty return means success.
    int i = 2;
    QString* fields[] = {&m.cue, &m.list, &m.path};
    for (int f = 0; f < 3 && i < words.size() && words[i][0].isDigit(); ++f, ++i) {
        if (!msc::validNumber(words[i])) return "the number " + words[i] + " is not valid";
        *fields[f] = words[i];
    }
    for (; i < words.size(); i += 2) {
        const QString& key = words[i];
        // value() gives an empty string when the keyword is the last word; that fails the number
        // check, so a bare DEVICE or FORMAT is refused.
        const QString value = words.value(i + 1);
        bool ok = false;
        if (key == QLatin1String("DEVICE")) {
            const int d = value.toInt(&ok, 10);
            if (!ok || d < 0 || d > 127 || value.startsWith('+'))
                return QStringLiteral("DEVICE takes 0 to 127");
            m.device = std::uint8_t(d);
        } else if (key == QLatin1String("FORMAT")) {
            // ALL stands for 0x7F without being a number, which is why the check below lets ok be
            // false for it. Other values are hexadecimal: "10" gives 16.
            const int f = value == QLatin1String("ALL") ? 0x7F : value.toInt(&ok, 16);
            if ((!ok && value != QLatin1String("ALL")) || f < 1 || f > 0x7F ||
                value.startsWith('+'))
                return QStringLiteral("FORMAT takes a hexadecimal 01 to 7F or ALL");
            m.format = std::uint8_t(f);
        } else {
            return "\"" + key + "\" is not expected here";
        }
    }
    return {};
}

MidiParseResult parseMsc(const QString& command, const QString& text) {
    const QStringList words = text.simplified().split(' ', Qt::SkipEmptyParts);
    const auto refuseMsc = [&](const QString& why) {
        return refuse("The command " + command + " is not a valid MSC command: " + why + ".");
    };
    if (words.size() < 2) return refuseMsc(QStringLiteral("no command"));
    const auto code = msc::commandByName(words[1]);
    // Both flags stay false for an unknown name and for a command outside these two groups, so
    // *code is read further down only when it holds a value.
    const bool withCue = code && (*code == msc::Go || *code == msc::Stop || *code == msc::Resume ||
                                  *code == msc::Load || *code == msc::GoOff);
    const bool without =
        code && (*code == msc::AllOff || *code == msc::Restore || *code == msc::Reset);
    if (!withCue && !without)
        return refuseMsc("a cue sends GO, STOP, RESUME, LOAD, GO_OFF, ALL_OFF, RESTORE or RESET, "
                         "not " +
                         words[1]);
    msc::Message m;
    m.command = *code;
    const QString why = readMscOptions(words, m);
    if (!why.isEmpty()) return refuseMsc(why);
    // The numbers are filled in order, so an empty cue means that list and path are empty as well.
    if (without && !m.cue.isEmpty()) return refuseMsc(words[1] + " takes no cue number");
    MidiShortMessage out;
    out.sysex = msc::encode(m);
    return {out, {}};
}

} // namespace

MidiParseResult ParseMidi(const QString& command, int midiChannel) {
    const QString text = command.toUpper();
    // Tested before the dots, because an MSC text may have none ("MSC GO 5") or hold one inside a
    // cue number ("MSC GO 12.5"). midiChannel plays no part in this form.
    if (isMscText(text)) return parseMsc(command, text);
    if (!text.contains('.'))
        return refuse(QStringLiteral("Midi commands must have at least one \".\"."));
    const QStringList fields = text.split('.');
    const QString& head = fields[0];
    // Comes before the general check so that a device digit of 0 gets its own message. The size is
    // tested first, which keeps head[1] within the text.
    if (head.size() == 2 && head[1] == '0')
        return refuse(QStringLiteral("Device number cannot be 0."));
    const QString invalid = "The command " + command + " is not a valid Midi message.";
    if (head.size() != 2 || !head[1].isDigit() || fields.size() > 3) return refuse(invalid);
    // The device is a single digit, so this can match only for channels 1 to 9; with midiChannel
    // at 10 to 16 no device is refused here.
    if (head[1].digitValue() == midiChannel)
        return refuse(QStringLiteral("Device number cannot be the same as MidiChannel\r(defined in "
                                     "the .ini file)"));

    const auto status = number(head, 16);
    // The device digit counts from 1 and the channel bits from 0, hence the 1 taken off:
    // "93.40.64" gives status 0x92 with data 64 and 100. The range keeps to channel messages: "71"
    // gives 0x70 and "F1" gives 0xF0, and both are refused.
    if (!status || *status - 1 < 0x80 || *status - 1 > 0xEF) return refuse(invalid);
    MidiShortMessage m;
    m.status = std::uint8_t(*status - 1);
    const bool threeFields = fields.size() == 3;
    // The number of fields sets the base: "C1.10" carries 10, but the 10 in "91.10.7F" is 16. Data
    // bytes have seven bits, so "C1.128" is refused.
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
