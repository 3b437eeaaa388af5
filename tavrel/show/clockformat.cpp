// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/clockformat.h"

namespace {

// Renders a time by walking the format text once from left to right, each branch adding its output
// and moving i past what it used. The order of the tests matters: quotes come first, then the
// am/pm tokens, then the letter runs, so the "m" of "ampm" is not taken for minutes. hasAmPm looks
// at the format beforehand, because the hours may stand before the marker that changes them.
bool startsWith(const QString& f, qsizetype i, const char* token) {
    return f.mid(i, qsizetype(qstrlen(token))).compare(QLatin1String(token), Qt::CaseInsensitive) ==
           0;
}

bool hasAmPm(const QString& f) {
    return f.contains(QLatin1String("ampm"), Qt::CaseInsensitive) ||
           f.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
           f.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
}

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, '0');
}

// A run of the same letter (case ignored), e.g. "hh".
qsizetype runLength(const QString& f, qsizetype i) {
    qsizetype n = 1;
    while (i + n < f.size() && f[i + n].toLower() == f[i].toLower())
        ++n;
    return n;
}

} // namespace

QString FormatClock(const QString& f, const QTime& t) {
    const bool twelve = hasAmPm(f);
    const bool pm = t.hour() >= 12;
    int hour = t.hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
    QString out;
    qsizetype i = 0;
    while (i < f.size()) {
        const QChar c = f[i];
        const QChar lower = c.toLower();
        if (c == '"' || c == '\'') {
            const qsizetype end = f.indexOf(c, i + 1);
            // Without a closing quote the rest of the format is literal text, and i ends past the
            // end.
            const qsizetype stop = end < 0 ? f.size() : end;
            out += f.mid(i + 1, stop - i - 1);
            i = stop + 1;
        } else if (startsWith(f, i, "ampm")) {
            out += pm ? QStringLiteral("PM") : QStringLiteral("AM");
            i += 4;
        } else if (startsWith(f, i, "am/pm")) {
            // Copied from the format itself to keep its case: "AM/pm" gives "AM" in the morning
            // and "pm" from noon.
            const QString written = f.mid(pm ? i + 3 : i, 2);
            out += written;
            i += 5;
        } else if (startsWith(f, i, "a/p")) {
            out += f[pm ? i + 2 : i];
            i += 3;
        } else if (lower == 'h' || lower == 'n' || lower == 'm' || lower == 's' || lower == 'z') {
            const qsizetype n = runLength(f, i);
            const bool longForm = n >= 2;
            switch (lower.unicode()) {
            case 'h':
                out += longForm ? twoDigits(hour) : QString::number(hour);
                break;
            case 'n':
            case 'm':
                out += longForm ? twoDigits(t.minute()) : QString::number(t.minute());
                break;
            case 's':
                out += longForm ? twoDigits(t.second()) : QString::number(t.second());
                break;
            default:
                // For 7 ms "zzz" gives "007", while "z" and "zz" give "7".
                out += n >= 3 ? QString::number(t.msec()).rightJustified(3, '0')
                              : QString::number(t.msec());
            }
            // A longer run is used up in parts: at nine o'clock "hhh" gives "09" and then "9".
            i += longForm && lower == 'z' ? std::min<qsizetype>(n, 3) : std::min<qsizetype>(n, 2);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
