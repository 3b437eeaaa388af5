// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <functional>

// Writes a show of `count` cues to `path`: new cues named Q1, Q2, ... at full
// level with no fade, each then changed by `edit`. False when the file cannot
// be made.
inline bool writeTestShow(const QString& path, int count,
                          const std::function<void(int, CueRecord&)>& edit) {
    CueFile f;
    if (!f.open(path, true)) return false;
    for (int i = 0; i < count; ++i) {
        CueRecord r = newCueRecord(Settings{});
        r.Description = "Q" + QString::number(i + 1);
        r.LevelL = r.LevelR = r.Level2L = r.Level2R = 100;
        r.FadeTime = 0;
        edit(i, r);
        f.write(i, r);
    }
    f.close();
    return true;
}
