// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/mscmessage.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace msc {

namespace {

// Reads and writes MIDI Show Control messages, and translates command names and cue numbers for
// the callers. parse() checks the header with isMsc(), then the framing and header bytes, and
// gives the data to readNumbers() when the command carries a cue; encode() goes the other way and
// does not check its input. A refusal passes its reason back through fail(), if the caller gave a
// place for it. One table serves the name lookup in both directions.
struct Named {
    std::uint8_t command;
    const char* name;
};

constexpr std::array<Named, 11> Names{{{Go, "GO"},
                                       {Stop, "STOP"},
                                       {Resume, "RESUME"},
                                       {TimedGo, "TIMED_GO"},
                                       {Load, "LOAD"},
                                       {Set, "SET"},
                                       {Fire, "FIRE"},
                                       {AllOff, "ALL_OFF"},
                                       {Restore, "RESTORE"},
                                       {Reset, "RESET"},
                                       {GoOff, "GO_OFF"}}};

constexpr std::uint8_t SysEx = 0xF0, SysExEnd = 0xF7, RealTime = 0x7F, MscSubId = 0x02;

// parse() and encode() both ask this: a command not listed here is read with its data skipped and
// written without cue fields.
bool carriesCue(std::uint8_t command) {
    return command == Go || command == Stop || command == Resume || command == Load ||
           command == GoOff;
}

bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

std::optional<Message> refused(QString* why, const QString& text) {
    fail(why, text);
    return std::nullopt;
}

// Splits the cue data into its number fields at each 00.
bool readNumbers(std::span<const std::uint8_t> data, Message& m, QString* why) {
    // Starts with one empty field, so no data at all gives one empty field (no cue), and 35 00 31
    // gives "5" and "1".
    QStringList fields{QString()};
    for (const std::uint8_t b : data) {
        if (b == 0x00) {
            fields << QString();
            continue;
        }
        if (b > 0x7F) return fail(why, QStringLiteral("a byte above 7F"));
        fields.last() += QChar(char(b));
    }
    if (fields.size() > 3) return fail(why, QStringLiteral("more than cue, list and path"));
    // A trailing 00 (some senders close the last field) ends nothing new.
    if (fields.size() > 1 && fields.last().isEmpty()) fields.removeLast();
    // A single empty field means that no cue was given and passes. Beside other fields an empty
    // one is refused, so a list can't come without a cue: 00 31 fails.
    for (const QString& f : fields)
        if ((!f.isEmpty() || fields.size() > 1) && !validNumber(f))
            return fail(why, "the number \"" + f.left(12) + "\" is not digits and '.'");
    m.cue = fields.value(0);
    m.list = fields.value(1);
    m.path = fields.value(2);
    return true;
}

} // namespace

QString commandName(std::uint8_t command) {
    for (const Named& n : Names)
        if (n.command == command) return QLatin1String(n.name);
    // Two hex digits, so command 27 is shown as "1B".
    return QStringLiteral("%1").arg(command, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<std::uint8_t> commandByName(const QString& name) {
    for (const Named& n : Names)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return n.command;
    return std::nullopt;
}

bool isMsc(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == SysEx && bytes[1] == RealTime && bytes[3] == MscSubId;
}

std::optional<Message> parse(std::span<const std::uint8_t> bytes, QString* why) {
    if (!isMsc(bytes)) return refused(why, QStringLiteral("not a show control message"));
    // Six header bytes and the closing F7 make seven, the length of a command without data such as
    // ALL_OFF.
    if (bytes.size() < 7 || bytes.back() != SysExEnd)
        return refused(why, QStringLiteral("too short or not ended by F7"));
    Message m;
    m.device = bytes[2];
    m.format = bytes[4];
    m.command = bytes[5];
    if (m.device > 0x7F || m.format > 0x7F || m.command > 0x7F || m.format == 0 || m.command == 0)
        return refused(why, QStringLiteral("a header byte out of range"));
    // Cuts off the six header bytes and the F7. F0 7F 7F 02 01 01 35 F7 has eight bytes, which
    // leaves one, 35: cue "5".
    const auto data = bytes.subspan(6, bytes.size() - 7);
    if (carriesCue(m.command) && !readNumbers(data, m, why)) return std::nullopt;
    return m;
}

std::vector<std::uint8_t> encode(const Message& m) {
    std::vector<std::uint8_t> b{SysEx, RealTime, m.device, MscSubId, m.format, m.command};
    if (carriesCue(m.command) && !m.cue.isEmpty()) {
        const QString fields[] = {m.cue, m.list, m.path};
        // Stops at the first empty field, so a path is written only when there is a list before
        // it.
        for (int i = 0; i < 3 && !fields[i].isEmpty(); ++i) {
            if (i > 0) b.push_back(0x00);
            for (const QChar c : fields[i])
                b.push_back(std::uint8_t(c.toLatin1()));
        }
    }
    b.push_back(SysExEnd);
    return b;
}

bool validNumber(const QString& n) {
    if (n.isEmpty() || n.size() > MaxNumberChars || n.startsWith('.') || n.endsWith('.') ||
        n.contains(QLatin1String("..")))
        return false;
    return std::all_of(n.begin(), n.end(),
                       [](QChar c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::optional<int> cueRow(const QString& cue) {
    if (!validNumber(cue)) return std::nullopt;
    const int dot = cue.indexOf('.');
    // Only zeros may follow the first point: "5.00" names row 4, "5.5" names no row.
    if (dot >= 0)
        for (const QChar c : cue.mid(dot + 1))
            if (c != '0' && c != '.') return std::nullopt;
    const int whole = cue.left(dot < 0 ? cue.size() : dot).toInt();
    // toInt() gives 0 for a number too large for an int, so "9999999999" is turned away here just
    // like "0".
    if (whole < 1) return std::nullopt;
    return whole - 1;
}

} // namespace msc
