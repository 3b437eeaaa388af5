// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/cuenumberentry.h"

int CueNumberEntry::digit(int d, int cueCount) {
    if (d < 0 || d > 9 || (d == 0 && text_.isEmpty())) return -1;
    text_ += QChar('0' + d);
    // The number only grows while it names a cue, so it stays short.
    const long long number = text_.toLongLong();
    if (number > cueCount) {
        clear();
        return -1;
    }
    return int(number) - 1;
}
