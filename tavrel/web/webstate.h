// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"
#include "tavrel/playback/playingcues.h"

#include <QByteArray>
#include <QString>
#include <vector>

// What the web page shows, taken from the window without widgets: the list
// with its colours, the selected and the next cue, and every cue that plays.
struct WebCue {
    QString number, description, type, role;
    TColor background = 0xFFFFFF, text = 0, typeColour = 0xFFFFFF; // RGB ($00BBGGRR)
    bool operator==(const WebCue&) const = default;
};

struct WebState {
    QString show; // the show's name; empty while none is open
    std::vector<WebCue> cues;
    int selected = -1;
    int next = -1;
    std::vector<PlayingLine> playing;
    std::vector<int> playingRows; // the row of each line of `playing`
    bool confirmGo = false;       // the page asks before it sends GO

    bool operator==(const WebState&) const = default;
};

// The state as the page reads it, a JSON object written straight to text
// (it is sent to every browser several times a second):
//   {"show": "...", "cues": [[number, description, type, role, background,
//    text, type colour], ...], "selected": row, "next": row,
//    "playing": [{"row", "number", "description", "elapsed", "remaining",
//    "state", "progress"}, ...], "confirmGo": bool}
// With `before`, only what changed from it: the keys whose value differs,
// and a list of the same length as the rows that differ ("cueRows":
// {"<row>": cue}); "{}" when nothing changed.
QByteArray webStateJson(const WebState& now, const WebState* before = nullptr);

// The role of a sound cue by its type code ("Normal", "Background",
// "Independent"), empty for the other types.
QString webRoleOf(int typeCode);
// "#rrggbb" for an RGB value as colours are stored ($00BBGGRR).
QString webColour(TColor rgb);
