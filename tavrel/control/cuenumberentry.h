// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The cue number typed on the numeric keypad in "Num Pad" mode. Each digit
// selects the cue it makes at once: "1" selects cue 1, a following "2" cue 12.
// A 0 starts no number; a number past the last cue clears the entry (the
// selection stays); the decimal point clears it too, and so does the play key.
class CueNumberEntry {
public:
    // A keypad digit 0-9 with `cueCount` cues in the list. Returns the row to
    // select and prepare, or -1 when there is nothing to select.
    int digit(int d, int cueCount);
    // The keypad's decimal point.
    void decimalPoint() { clear(); }
    void clear() { text_.clear(); }
    const QString& text() const { return text_; }

private:
    QString text_;
};
