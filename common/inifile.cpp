// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/inifile.h"

#include "common/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "common/win1252.h"

namespace {

// The bracketed name of a section line, or a null string for other lines.
QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith('[')) return {};
    const qsizetype close = t.indexOf(']');
    if (close < 0) return {};
    // Text after the bracket is ignored: in "[ Web ] x" close is 6, mid(1, 5) is " Web " and the
    // name is "Web".
    return t.mid(1, close - 1).trimmed();
}

// Compares the key without regard to case; `value` is set only on a match.
bool isKeyLine(const QString& line, const QString& key, QString* value = nullptr) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) return false;
    const qsizetype eq = t.indexOf('=');
    // A line that starts with '=' has no key name and matches nothing.
    if (eq <= 0) return false;
    if (t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) return false;
    // The split is at the first '=', so "a=b=c" gives the value "b=c".
    if (value) *value = t.mid(eq + 1).trimmed();
    return true;
}

// Gives the key as the file spells it, or a null string for blank lines, comments, section lines
// and lines without a key.
QString keyOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('[')) return {};
    const qsizetype eq = t.indexOf('=');
    return eq > 0 ? t.left(eq).trimmed() : QString();
}

// A half-open range of lines: the section's keys lie from header + 1 up to, but not including,
// end.
struct Span {
    qsizetype header = -1; // index of the section line, -1 when absent
    qsizetype end = 0;     // one past the section's last line
};

// The first section of that name wins, compared without regard to case, and the next section line
// of any name ends it. For "[A]", "x=1", "[B]" the span of A has header 0 and end 2.
Span findSection(const QStringList& lines, const QString& section) {
    Span s;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = sectionName(lines[i]);
        if (name.isNull()) continue;
        if (s.header >= 0) {
            s.end = i;
            return s;
        }
        if (name.compare(section, Qt::CaseInsensitive) == 0) s.header = i;
    }
    // Reached when the section is the file's last or is absent; only header tells the two apart.
    s.end = lines.size();
    return s;
}

// Takes off one pair of matching quotes. Values are trimmed before this, so quotes are how spaces
// at either end survive; the size test leaves a lone quote as it is.
QString unquote(const QString& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

bool IniFile::tooLarge() const {
    return QFileInfo(path_).size() > MaxBytes;
}

// Reads the file afresh on each call, so nothing is cached between methods. A missing or oversized
// file gives no lines, and the readers then return their defaults.
QStringList IniFile::readLines() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxBytes) return {};
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes) return {}; // grew while it was opened
    // UTF-8 as we write it; a file edited on Windows may hold Windows-1252 text,
    // which must survive the next write unchanged.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = fromWin1252(bytes);
    // Files with CR LF and with plain LF split alike from here on; writeLines() ends each line
    // with CR LF.
    text.remove('\r');
    QStringList lines = text.split('\n');
    // The file's last line end leaves an empty piece after it; if kept, each rewrite would add a
    // blank line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool IniFile::writeLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    // Written whole or not at all: on a full disk the file keeps every line.
    lastError_ = SafeFile::write(path_, out);
    return lastError_.isEmpty();
}

// The first matching line wins. A key that is present with no value gives an empty text, not
// `def`.
QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const QStringList lines = readLines();
    const Span s = findSection(lines, section);
    if (s.header < 0) return def;
    QString value;
    for (qsizetype i = s.header + 1; i < s.end; ++i)
        if (isKeyLine(lines[i], key, &value)) return unquote(value);
    return def;
}

// Takes an optional sign, then decimal digits or hexadecimal after "$" or "0x". Empty, unreadable
// or out-of-range text gives `def`.
int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    QString text = readString(section, key, QString()).trimmed();
    if (text.isEmpty()) return def;
    bool negative = false;
    if (text.startsWith('-') || text.startsWith('+')) {
        // The sign comes before the base prefix, so it is taken off first and applied at the end:
        // "-$10" gives -16.
        negative = text.startsWith('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith('$')) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    bool ok = false;
    // Colours such as $FF00000F do not fit a signed int: read them as unsigned.
    const qlonglong v = text.toLongLong(&ok, base);
    if (!ok || text.isEmpty() || v > 0xFFFFFFFFLL) return def;
    if (base == 16) {
        // $FF00000F is 4278190095, which becomes the int -16777201 with the same 32 bits; a cast
        // back to unsigned restores the colour.
        const int bits = int(quint32(v)); // $FF00000F is a colour, not an overflow
        return negative ? -bits : bits;
    }
    // Kept in 64 bits until the range check, so -2147483648 is accepted while 2147483648 gives
    // `def`.
    const qlonglong signedValue = negative ? -v : v;
    if (signedValue < INT_MIN || signedValue > INT_MAX) return def;
    return int(signedValue);
}

// Any number but 0 is true; a word such as "true" is not a number and gives `def`.
bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::keyExists(const QString& section, const QString& key) const {
    const QStringList lines = readLines();
    const Span s = findSection(lines, section);
    // The header test matters when the section is absent: i would start at 0 and end is the line
    // count, so the whole file would be searched.
    for (qsizetype i = s.header + 1; s.header >= 0 && i < s.end; ++i)
        if (isKeyLine(lines[i], key)) return true;
    return false;
}

bool IniFile::sectionExists(const QString& section) const {
    return findSection(readLines(), section).header >= 0;
}

// Lists the keys in file order; a key that stands twice is listed twice.
QStringList IniFile::readSection(const QString& section) const {
    const QStringList lines = readLines();
    const Span s = findSection(lines, section);
    QStringList keys;
    for (qsizetype i = s.header + 1; s.header >= 0 && i < s.end; ++i) {
        const QString k = keyOf(lines[i]);
        if (!k.isEmpty()) keys << k;
    }
    return keys;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // An oversized file reads as no lines, so going on would replace all of it with this one key.
    if (tooLarge()) return false;
    QStringList lines = readLines();
    const Span s = findSection(lines, section);
    if (s.header < 0) {
        // Sets the new section off with a blank line, unless the file is empty or already ends
        // with one.
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) lines << QString();
        lines << '[' + section + ']' << key + '=' + value;
        return writeLines(lines);
    }
    for (qsizetype i = s.header + 1; i < s.end; ++i) {
        if (isKeyLine(lines[i], key)) {
            const QString line = keyOf(lines[i]) + '=' + value; // keep the spelling the file has
            // The whole line is compared, so "Port = 80" is rewritten as "Port=80" even when the
            // value is the same.
            if (lines[i] == line) return true; // already so: the file is not written again
            lines[i] = line;
            return writeLines(lines);
        }
    }
    // New key: after the section's last non-blank line.
    qsizetype at = s.end;
    // Keeps the blank lines before the next section below the new key: with the header at 0, one
    // key at 1 and a blank at 2, `at` goes from 3 to 2. It stops right after the header when the
    // section has no keys.
    while (at > s.header + 1 && lines[at - 1].trimmed().isEmpty())
        --at;
    lines.insert(at, key + '=' + value);
    return writeLines(lines);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// An absent section counts as success, and the file is then not written.
bool IniFile::eraseSection(const QString& section) {
    if (tooLarge()) return false;
    QStringList lines = readLines();
    bool found = false;
    // A hand-edited file may hold the section twice: erase every copy.
    for (Span s = findSection(lines, section); s.header >= 0; s = findSection(lines, section)) {
        // Erasing shifts the lines that follow, so the loop searches again instead of going on
        // from old indexes.
        lines.erase(lines.begin() + s.header, lines.begin() + s.end);
        found = true;
    }
    return !found || writeLines(lines);
}
