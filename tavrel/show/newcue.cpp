// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/newcue.h"

// Fills a cue record from the settings; fields not assigned here keep what CueRecord starts with.
CueRecord newCueRecord(const Settings& s) {
    CueRecord r;
    r.LevelL = r.LevelR = r.Level2L = r.Level2R = s.CueVolume;
    r.FadeTime = s.FadeDur;
    r.Loop = QStringLiteral("0");
    r.Reverb1 = -20;
    r.CueType = QString::number(s.CueType);
    r.Advance = QString::number(s.Advance);
    r.AutoPlay = QStringLiteral("0");
    r.TextColor = s.TextColor;
    r.BgndColor = s.BgndColor;
    // Card counts from 0 and Device from 1, so Device 0 and 1 both give "0".
    r.Card = QString::number(std::max(s.Device - 1, 0));
    r.Action = QStringLiteral("0");
    r.Stereo = QStringLiteral("1");
    r.XFade = QStringLiteral("0");
    r.VideoW = r.VideoH = 100;
    r.TimeRefCue = -1;
    r.TimeOffset = -1;
    return r;
}
