// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// SMPTE timecode at the four rates a show runs: 24, 25, 29.97 drop-frame and
// 30 frames a second. A position is a frame count from 00:00:00:00 (real
// frames: at 29.97df the labels 00 and 01 of every minute but each tenth are
// skipped, the count is not). Everything here is plain arithmetic, safe on
// the audio thread.
namespace timecode {

enum class Rate : std::uint8_t { Fps24 = 0, Fps25 = 1, Fps2997df = 2, Fps30 = 3 };

// The frame labels a second holds (24, 25, 30, 30).
int nominalFps(Rate r);
// Frames a second in real time (29.97df: 30000/1001).
double realFps(Rate r);
// Frames from 00:00:00:00 to 24:00:00:00.
std::int64_t framesPerDay(Rate r);

struct Label {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator==(const Label&) const = default;
};

// The label of frame `n` (taken modulo a day).
Label toLabel(std::int64_t n, Rate r);
// The frame of a label; nothing for a label the rate does not have (a frame
// past the rate, a dropped label at 29.97df, 24 hours or more).
std::optional<std::int64_t> toFrame(const Label& l, Rate r);

// "hh:mm:ss:ff" (29.97df: "hh:mm:ss;ff").
std::string format(const Label& l, Rate r);
// "hh:mm:ss:ff", "hh:mm:ss;ff" or "hh:mm:ss.ff"; fields of one or two digits.
std::optional<Label> parseLabel(const std::string& text);
// "24", "25", "29.97df" (also "29.97", "2997", "df"), "30".
std::optional<Rate> parseRate(const std::string& text);
std::string rateName(Rate r);

// A label packed into a number, as a cue stores the timecode it fires at:
// h * 3600 + m * 60 + s + f / 100 (00:00:10:12 is 10.12), whatever the rate.
double packLabel(const Label& l);
Label unpackLabel(double packed);

} // namespace timecode
