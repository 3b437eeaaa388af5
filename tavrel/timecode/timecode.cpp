// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/timecode.h"

#include <cmath>
#include <cstdio>

namespace timecode {

namespace {
// Converts a timecode position between a frame count, an h:m:s:f label, text and a packed number.
// toLabel and toFrame are the two directions of one mapping and must change together: both number
// labels at the nominal rate and correct for the labels that 29.97df skips. parseLabel checks form
// alone; whether a label exists at a rate is settled by toFrame. Nothing here keeps state between
// calls.
constexpr std::int64_t DfPerTenMinutes = 17982; // 10 * 60 * 30 - 9 * 2
constexpr std::int64_t DfPerMinute = 1798;      // 60 * 30 - 2
} // namespace

int nominalFps(Rate r) {
    switch (r) {
    case Rate::Fps24:
        return 24;
    case Rate::Fps25:
        return 25;
    default:
        return 30;
    }
}

double realFps(Rate r) {
    return r == Rate::Fps2997df ? 30000.0 / 1001.0 : double(nominalFps(r));
}

std::int64_t framesPerDay(Rate r) {
    if (r == Rate::Fps2997df) return 24 * 6 * DfPerTenMinutes;
    return std::int64_t(24) * 3600 * nominalFps(r);
}

Label toLabel(std::int64_t n, Rate r) {
    const std::int64_t day = framesPerDay(r);
    n %= day;
    // The remainder of a negative count is negative in C++, so it is lifted by a day: -1 becomes
    // the day's last frame.
    if (n < 0) n += day;
    if (r == Rate::Fps2997df) {
        const std::int64_t tens = n / DfPerTenMinutes;
        const std::int64_t rest = n % DfPerTenMinutes;
        // Puts the skipped labels back so that the plain divisions below work: 18 for each full
        // ten minutes, 2 for each further minute begun. The first minute of ten skips nothing and
        // is 1800 frames long, hence the shift by 2: rest 1799 adds 0, rest 1800 adds 2, so frame
        // 1800 becomes 1802 and reads 00:01:00;02.
        n += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / DfPerMinute) : 0);
    }
    const int fps = nominalFps(r);
    Label l;
    l.frames = int(n % fps);
    n /= fps;
    l.seconds = int(n % 60);
    n /= 60;
    l.minutes = int(n % 60);
    l.hours = int(n / 60);
    return l;
}

std::optional<std::int64_t> toFrame(const Label& l, Rate r) {
    const int fps = nominalFps(r);
    if (l.hours < 0 || l.hours > 23 || l.minutes < 0 || l.minutes > 59 || l.seconds < 0 ||
        l.seconds > 59 || l.frames < 0 || l.frames >= fps)
        return std::nullopt;
    const std::int64_t minutes = std::int64_t(l.hours) * 60 + l.minutes;
    std::int64_t n = (minutes * 60 + l.seconds) * fps + l.frames;
    if (r == Rate::Fps2997df) {
        if (l.seconds == 0 && l.frames < 2 && l.minutes % 10 != 0) return std::nullopt;
        // Undoes the shift made in toLabel: 00:01:00;02 is 1802 at 30 a second, less 2 gives frame
        // 1800.
        n -= 2 * (minutes - minutes / 10);
    }
    return n;
}

std::string format(const Label& l, Rate r) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", l.hours, l.minutes, l.seconds,
                  r == Rate::Fps2997df ? ';' : ':', l.frames);
    return text;
}

std::optional<Label> parseLabel(const std::string& text) {
    int fields[4] = {};
    int field = 0, digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 2) return std::nullopt;
            fields[field] = fields[field] * 10 + (c - '0');
        } else if (c == ':' || (field == 2 && (c == ';' || c == '.'))) {
            // A fifth field is refused here, which keeps the index into fields within 0..3.
            if (digits == 0 || ++field > 3) return std::nullopt;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (field != 3 || digits == 0) return std::nullopt;
    return Label{fields[0], fields[1], fields[2], fields[3]};
}

std::optional<Rate> parseRate(const std::string& text) {
    if (text == "24") return Rate::Fps24;
    if (text == "25") return Rate::Fps25;
    if (text == "30") return Rate::Fps30;
    if (text == "29.97df" || text == "29.97" || text == "2997" || text == "df")
        return Rate::Fps2997df;
    return std::nullopt;
}

std::string rateName(Rate r) {
    switch (r) {
    case Rate::Fps24:
        return "24";
    case Rate::Fps25:
        return "25";
    case Rate::Fps2997df:
        return "29.97df";
    default:
        return "30";
    }
}

double packLabel(const Label& l) {
    return l.hours * 3600.0 + l.minutes * 60.0 + l.seconds + l.frames / 100.0;
}

Label unpackLabel(double packed) {
    // Written as a negation so that NaN, too, gives the zero label.
    if (!(packed > 0) || packed >= 86400) return {};
    // Hundredths, rounded: a stored float holds 10.12 as 10.1199...
    const std::int64_t n = std::llround(packed * 100);
    Label l;
    l.frames = int(n % 100);
    const std::int64_t s = n / 100;
    l.seconds = int(s % 60);
    l.minutes = int(s / 60 % 60);
    l.hours = int(s / 3600);
    return l;
}

} // namespace timecode
