// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/numeric.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Tests, rounds, formats and parses numbers without keeping any state; std::nullopt marks input
// that has no result.
bool IsNumeric(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!QStringView(u".0123456789-+() ").contains(c)) return false;
    return true;
}

// nearbyint() follows the current rounding mode, which is half to even unless the program changes
// it.
long long RoundHalfEven(double value) {
    return static_cast<long long>(std::nearbyint(value));
}

long long Trunc(double value) {
    return static_cast<long long>(std::trunc(value));
}

std::optional<QString> FormatGeneral(double value, int precision) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return QStringLiteral("0");
    // d.ddddde±x with `precision` digits, then rebuild in the general layout.
    char buf[64];
    // Rounding happens here, so a carry is already in the exponent. With 15 digits 1234.5 gives
    // "1.23450000000000e+03": digits become 12345, exp10 is 3 and pointPos 4, hence "1234.5".
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    QByteArray digits;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int exp10 = std::atoi(p + 1); // value = d.ddd * 10^exp10
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const int pointPos = exp10 + 1; // digits before the decimal point

    QByteArray out;
    if (negative) out += '-';
    // 0.0001 has pointPos -3 and stays "0.0001"; 0.00001 has -4 and becomes "1E-5". With precision
    // 15, 1e14 is written out and 1e15 becomes "1E15".
    if (pointPos > precision || pointPos < -3) {
        out += digits.left(1);
        if (digits.size() > 1) out += '.' + digits.mid(1);
        out += 'E' + QByteArray::number(exp10);
    } else if (pointPos <= 0) {
        out += "0." + QByteArray(-pointPos, '0') + digits;
    } else if (digits.size() <= pointPos) {
        out += digits + QByteArray(pointPos - digits.size(), '0');
    } else {
        out += digits.left(pointPos) + '.' + digits.mid(pointPos);
    }
    return QString::fromLatin1(out);
}

std::optional<int> ParseInt(const QString& text) {
    bool ok = false;
    // toInt() also fails outside the int range, so "2147483648" gives nothing.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}
