// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/win1252.h"

#include <QStringDecoder>

namespace {
// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same
// value, as Windows does, so every byte round-trips.
constexpr char16_t high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Values below 0x80 and from 0xA0 to 0xFF are the same in both sets; others are searched in
// `high`, where U+20AC at index 0 gives 0x80.
char encode(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (int i = 0; i < 32; ++i)
        if (high[i] == c) return char(0x80 + i);
    return '?';
}
} // namespace

QString fromWin1252(const char* data, qsizetype size) {
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

// Gives one byte per UTF-16 unit, so a surrogate pair becomes two question marks.
QByteArray toWin1252(const QString& text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = encode(text[i].unicode());
    return out;
}

bool fitsWin1252(const QString& text) {
    // A '?' from encode means failure unless the character was a question mark itself.
    for (const QChar c : text)
        if (encode(c.unicode()) == '?' && c != '?') return false;
    return true;
}

namespace {
const QByteArray Utf8Mark("\xEF\xBB\xBF");
}

// Windows-1252 is used only when it loses nothing and cannot be mistaken for marked UTF-8.
QByteArray encodeCueText(const QString& text) {
    if (fitsWin1252(text)) {
        QByteArray bytes = toWin1252(text);
        if (!bytes.startsWith(Utf8Mark)) return bytes;
        // A text that itself starts with the mark's three characters.
    }
    return Utf8Mark + text.toUtf8();
}

QString decodeCueText(const char* data, qsizetype size) {
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    if (bytes.startsWith(Utf8Mark)) {
        // Stateless makes a sequence cut off at the end count as an error; marked bytes that are
        // not valid UTF-8 are then read as Windows-1252.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes.mid(Utf8Mark.size()));
        if (!utf8.hasError()) return text;
    }
    return fromWin1252(data, size);
}

QString cueTextThatFits(const QString& text, int maxBytes) {
    if (cueTextFits(text, maxBytes)) return text;
    if (fitsWin1252(text)) return text.left(maxBytes);
    // Whole characters only (a surrogate pair stays together).
    QString cut = text;
    // Measured again after each cut, as the size can drop by more than one character's bytes: "aЖ"
    // takes 6 with the mark, "a" alone takes 1.
    while (!cut.isEmpty() && !cueTextFits(cut, maxBytes)) {
        cut.chop(1);
        // The first chop may have taken only the low half of a pair.
        if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    }
    return cut;
}
