// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/strictnumber.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The two-argument arg() fills both places in one pass, so a "%2" typed by the user stays as it
// is. The text travels as UTF-8, which fromStdString() in the handlers turns back.
[[noreturn]] void fail(const QString& text, const char* kind) {
    throw ConversionError(QStringLiteral("'%1' is not a valid %2 value")
                              .arg(text, QLatin1String(kind))
                              .toStdString());
}

// Collects the digits as an unsigned magnitude and applies the sign at the end. Only leading
// spaces are skipped: " 12" gives 12, while "12 ", "+" and an empty text throw.
long long parse(const QString& text, long long lo, long long hi) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) fail(text, "integer");
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < '0' || c > '9') fail(text, "integer");
        // Stop before the product could leave 64 bits; the range check follows.
        if (value > 922337203685477580ULL) fail(text, "integer");
        value = value * 10 + unsigned(c.unicode() - '0');
    }
    if (!negative && value > (unsigned long long)hi) fail(text, "integer");
    // The lowest value has a magnitude one above the highest. For int, -(lo + 1) + 1 is 2147483647
    // + 1, so "-2147483648" passes and "-2147483649" throws. Negating lo directly would overflow
    // for long long.
    if (negative && value > (unsigned long long)(-(lo + 1)) + 1) fail(text, "integer");
    return negative ? (long long)(0ULL - value) : (long long)value;
}

} // namespace

int StrToInt(const QString& text) {
    return int(parse(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long StrToInt64(const QString& text) {
    return parse(text, std::numeric_limits<long long>::min(),
                 std::numeric_limits<long long>::max());
}

double StrToFloat(const QString& text) {
    const QString t = TrimBlanks(text);
    bool digits = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (!(c == '.' || ((c == '-' || c == '+') && i == 0)))
            fail(text, "floating point");
    }
    // Catches what the scan lets through: "-" or "." without a digit, and "1.2.3".
    if (!digits || t.count('.') > 1) fail(text, "floating point");
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) fail(text, "floating point");
    return v;
}

// Cuts every character up to U+0020 at both ends; text made only of these gives an empty string.
QString TrimBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}
