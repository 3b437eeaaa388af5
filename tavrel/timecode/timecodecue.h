// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/timecode/timecodelink.h"

#include <QString>
#include <optional>

// The text of a timecode cue: words in any order, separated by spaces.
//
//   "ltc", "mtc"        what runs (both when neither is named)
//   24, 25, 29.97df, 30 the rate (25 when none is named)
//   hh:mm:ss:ff         the first frame (00:00:00:00 when none is given)
//   "stop"              alone: stops the timecode that runs
//
// e.g. "ltc 29.97df 00:59:50;00", "mtc 25 10:00:00:00", "stop".
namespace timecode {

// The cue type of a timecode cue (CueType "10").
constexpr int TimecodeType = 10;

struct TimecodeCue {
    bool stop = false;
    OutRun run;
};

struct TimecodeCueResult {
    std::optional<TimecodeCue> cue;
    QString error; // when there is no cue: what is wrong, for the operator
};

TimecodeCueResult parseTimecodeCue(const QString& text);

} // namespace timecode
