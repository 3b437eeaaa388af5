// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include <QString>
#include <optional>
#include <vector>

class Show;

// Moving a cue up or down the list by exchanging it with its neighbour, one
// place at a time.
//
// An exchange of rows k and k + 1 (cue numbers k + 1 and k + 2) swaps the two
// records and then, in every record from row k to the last, turns a cue
// reference (numeric File) or a time-line reference (TimeRefCue) naming one of
// the two numbers into the other, so that every action cue still names the
// same sound. Records above row k cannot refer to either (an action cue names
// an earlier cue).
void exchangeRowsIn(std::vector<CueRecord>& records, int k);

// The rows of the exchanges that take the cue at `from` to `to`, in order.
std::vector<int> moveSteps(int from, int to);

// The editor's arrows. Without a typed target "Move Up" exchanges with the
// cue above (nothing for the first cue) and "Move Down" with the cue below
// (nothing for the last). With a target (a row) the arrow pressed does not
// matter: the cue goes there step by step. Each step is written whole and
// the show read again.
class CueMover {
public:
    explicit CueMover(Show& show) : show_(show) {}

    struct Result {
        bool moved = false; // at least one exchange was written
        int row = 0;        // the cue's row afterwards
        int select = 0;     // the row the list selects afterwards
    };
    // from: the cue's row; target: the typed position as a row (clamped to
    // the list). A failed write is told to the operator and ends the move
    // where it stands.
    Result move(int from, bool up, std::optional<int> target);

    // The message of a move that cannot run now (another one runs, or the
    // cue has unsaved changes); true when refused.
    static bool refuse(bool moving, bool changed);

private:
    bool exchange(int k);

    Show& show_;
};
