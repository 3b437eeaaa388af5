// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "benchwav.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QFile>

// The 999-cue show the benchmarks open. varied: every cue type, some auto-play
// cues and some coloured rows too, so the grid draws every kind of cell.
inline void writeBenchShow(const QString& path, bool varied) {
    CueFile f;
    f.open(path, true);
    const Settings s;
    for (int i = 0; i < 999; ++i) {
        CueRecord r = newCueRecord(s);
        r.Description = QString("Q%1-Cue number %1 with a longer description").arg(i);
        r.File = i % 3 ? QString::number(i) : QStringLiteral("0");
        r.TriggerKey = i % 29;
        if (varied) {
            r.CueType = QString::number(i % 10);
            r.AutoPlay = i % 7 ? "0" : "1";
            r.BgndColor = i % 11 ? s.BgndColor : 0x00C0FF;
        }
        f.write(i, r);
    }
}
