// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include <QString>
#include <array>
#include <vector>

// Column numbers of the cue table; the names are the record's field names.
// Columns 0..2 are not filled from the record.
namespace Col {
enum : int {
    File = 3,
    LevelL,
    LevelR,
    Level2L,
    Level2R,
    FadeIn,
    Loop,
    Eq1,
    Eq2,
    Eq3,
    Eq4,
    Eq5,
    Reverb1,
    Reverb2,
    FadeTime,
    CueType,
    Advance,
    AutoPlay,
    TextColor,
    BgndColor,
    Power,
    Speakers,
    TriggerKey,
    Card,
    Action,
    Stereo,
    XFade,
    NetPorts,
    FadeOut,
    VideoX,
    VideoY,
    VideoW,
    VideoH,
    TimeTrigger,
    TimeRefCue,
    TimeOffset,
    StartTime,
    StopTime,
    Count // 41
};
} // namespace Col

// The cue table: one row of texts per cue, filled from the records when a
// show is read. The playback engine reads cues only from here, never from the
// file. All numbers are decimal text.
class CueData {
public:
    using Row = std::array<QString, Col::Count>;

    void clear() { rows_.clear(); }
    void resize(int rows) { rows_.assign(size_t(std::max(rows, 0)), Row{}); }
    int rowCount() const { return int(rows_.size()); }

    // Out-of-range cells read as an empty text.
    const QString& at(int row, int col) const;
    void set(int row, int col, const QString& text);
    const Row& row(int r) const { return rows_.at(size_t(r)); }

    void fillRow(int row, const CueRecord& r);

private:
    std::vector<Row> rows_;
};

// The texts of one record as the cue table holds them.
CueData::Row cueDataRow(const CueRecord& r);
