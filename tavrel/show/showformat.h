// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include <QByteArray>
#include <QString>

// What the first record of a cue file says about the file.
enum class CueFileFormat {
    Current,        // 416-byte records
    PreviousLayout, // 380-byte records: StartTime reads as a huge or tiny number
    Foreign,        // not a cue file of ours
};

CueFileFormat checkFormat(const CueRecord& first);

constexpr int PreviousRecordSize = 380;

// True when the bytes really are a cue file of the 380-byte layout: a whole
// number of records, and in every record the short strings fit their slots,
// Power is empty or starts with an action digit, TimeTrigger is 0 or 1 and
// TimeOffset is a number. Random bytes whose first StartTime happens to read
// as a huge number are not.
bool isPreviousLayout(const QByteArray& bytes);

// The name the old file keeps after an upgrade: the cue file's name with the
// extension ".313"; when that exists (an earlier upgrade), ".2.313", ".3.313"
// and so on: an existing file is never replaced.
QString upgradedOldName(const QString& cuePath);

struct UpgradeResult {
    enum Status { Upgraded, NotPreviousLayout, Failed };
    Status status = Failed;
    QString oldName; // Upgraded: where the old show stays
    QString failure; // Failed: what failed, with the system's reason
};

// Rewrites a cue file of the 380-byte layout as 416-byte records: every field
// at the same offset, StartTime, StopTime and the reserved bytes zero. The
// old show stays beside it under upgradedOldName(). A file that is not of
// that layout is left as it is, and so is the show when anything fails: at
// every moment its name opens either the old or the new show.
UpgradeResult upgradePreviousLayout(const QString& cuePath);
