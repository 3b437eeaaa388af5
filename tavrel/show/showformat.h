#pragma once
#include "tavrel/show/cuerecord.h"

#include <QString>

// What the first record of a cue file says about the file.
enum class CueFileFormat {
    Current,        // 416-byte records
    PreviousLayout, // 380-byte records: StartTime reads as a huge or tiny number
    Foreign,        // not a cue file of ours
};

CueFileFormat checkFormat(const CueRecord& first);

constexpr int PreviousRecordSize = 380;

// The name the old file keeps after an upgrade: the cue file's name with the
// extension ".313".
QString upgradedOldName(const QString& cuePath);

// Rewrites a cue file of the 380-byte layout as 416-byte records: every field
// at the same offset, StartTime, StopTime and the reserved bytes zero. The old
// file stays beside it as ".313" (an earlier ".313" is replaced). The new file
// is written under a temporary name next to the cue file first, so a failure
// leaves the show as it was. Returns an empty text on success, else the reason.
QString upgradePreviousLayout(const QString& cuePath);
