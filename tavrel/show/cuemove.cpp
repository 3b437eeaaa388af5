// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuemove.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/show.h"

#include <algorithm>

namespace {

// a becomes b and b becomes a; anything else stays.
template <typename T> bool swapNumber(T value, int a, int b, T& out) {
    // value is a copy, so a caller may pass the same field as value and out. With a = 2 and b = 3,
    // a 7 returns false and leaves out alone.
    if (value == T(a))
        out = T(b);
    else if (value == T(b))
        out = T(a);
    else
        return false;
    return true;
}

void swapReferences(CueRecord& r, int a, int b) {
    if (isCueReference(r)) {
        int changed = 0;
        // File is rewritten only when its number was swapped, so other references keep their exact
        // text.
        if (const auto m = ParseInt(r.File); m && swapNumber(*m, a, b, changed))
            r.File = QString::number(changed);
    }
    swapNumber(r.TimeRefCue, a, b, r.TimeRefCue);
}

} // namespace

void exchangeRowsIn(std::vector<CueRecord>& records, int k) {
    const int n = int(records.size());
    if (k < 0 || k + 1 >= n) return;
    std::swap(records[size_t(k)], records[size_t(k + 1)]);
    // The loop starts at k because the two exchanged records may carry references too, such as a
    // time-line reference. For k = 1 the numbers 2 and 3 change places.
    for (int i = k; i < n; ++i)
        swapReferences(records[size_t(i)], k + 1, k + 2);
}

// From 5 to 2 gives 4, 3, 2; from 2 to 5 gives 2, 3, 4; equal rows give no steps.
std::vector<int> moveSteps(int from, int to) {
    std::vector<int> steps;
    for (int r = from; r > to; --r)
        steps.push_back(r - 1);
    for (int r = from; r < to; ++r)
        steps.push_back(r);
    return steps;
}

bool CueMover::refuse(bool moving, bool changed) {
    if (!moving && !changed) return false;
    ShowMessage(QStringLiteral("Cannot be moved yet"),
                QStringLiteral("Please save your changes before moving a cue."),
                DialogKind::Warning, Cancel);
    return true;
}

bool CueMover::exchange(int k) {
    try {
        std::vector<CueRecord> all = show_.file().readAll();
        exchangeRowsIn(all, k);
        show_.file().rewrite(all);
    } catch (const CueFileError& e) {
        // Reading again brings the list back to what the file now holds.
        show_.ReadCues(show_.cueFilePath());
        ShowCueFileError(e);
        return false;
    }
    show_.ReadCues(show_.cueFilePath());
    return true;
}

CueMover::Result CueMover::move(int from, bool up, std::optional<int> target) {
    const int count = show_.file().count();
    Result result{false, from, from};
    if (from < 0 || from >= count) return result;
    int to = from;
    if (target)
        to = std::clamp(*target, 0, count - 1);
    else
        to = std::clamp(up ? from - 1 : from + 1, 0, count - 1);
    const std::vector<int> steps = moveSteps(from, to);
    if (steps.empty()) return result;
    // One backup covers the whole move, and a move without steps makes none.
    show_.dobackup();
    for (const int k : steps) {
        if (!exchange(k)) break;
        result.moved = true;
        // Row k of an exchange goes to k + 1 and row k + 1 goes to k.
        result.row = result.row == k ? k + 1 : k;
    }
    // Without a target the selection stays on the old row, which now holds the neighbour.
    result.select = target ? result.row : from;
    return result;
}
