// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"
#include "tavrel/show/listcolours.h"

#include <functional>
#include <vector>

class Show;

// The list commands that change the file directly: Delete, Delete of a range,
// Copy and Paste, with their clipboards. Each makes the backup that is due,
// writes the whole show anew (so a crash leaves the old show or the new one)
// and reads it again. A failed write leaves the show as it was and tells the
// operator why.
class ListEdit {
public:
    static constexpr int RangeClipboardSize = CueListColours::MaxRangeCues;

    explicit ListEdit(Show& show) : show_(show) {}

    // Asks "Delete Cue #n?"; true when the row was deleted.
    bool deleteRow(int row);
    // Asks "Delete Cues #a thru #b?"; true when the rows were deleted.
    bool deleteRange(int first, int last);

    void copy(int row);
    // False (and the operator told) when the range is longer than the clipboard.
    bool copyRange(int first, int last);
    // Pastes the clipboard at `row`; true when written. A range paste goes
    // back to single mode.
    bool paste(int row);

    // The single clipboard; a volume save also leaves its cue here (the
    // clipboard mode stays as it is).
    const CueRecord& single() const { return single_; }
    void keepSingle(const CueRecord& r) {
        single_ = r;
        haveSingle_ = true;
    }
    bool rangeMode() const { return rangeMode_; }
    const std::vector<CueRecord>& range() const { return range_; }

private:
    bool change(const std::function<void()>& write);

    Show& show_;
    CueRecord single_;
    bool haveSingle_ = false;
    std::vector<CueRecord> range_;
    bool rangeMode_ = false;
};
