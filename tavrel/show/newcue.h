// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"
#include "tavrel/show/settings.h"

// A new cue as the editor's Add starts it: levels at the default cue volume,
// "Fade at End" at the global fade time, no reverb, full-size video, no time
// trigger, the default type, advance, device and colours.
CueRecord newCueRecord(const Settings& s);
