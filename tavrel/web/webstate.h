#pragma once
#include "common/colors.h"
#include "tavrel/playback/playingcues.h"

#include <QJsonObject>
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

    // The whole state as the page reads it.
    QJsonObject toJson() const;
};

// The role of a sound cue by its type code ("Normal", "Background",
// "Independent"), empty for the other types.
QString webRoleOf(int typeCode);
// "#rrggbb" for an RGB value as colours are stored ($00BBGGRR).
QString webColour(TColor rgb);

// What changed from `before` to `now` (both from WebState::toJson): only the
// keys whose value differs; a list of the same length is sent as the rows
// that differ ("cueRows": {"<row>": cue}). Empty when nothing changed.
QJsonObject webStateDiff(const QJsonObject& before, const QJsonObject& now);
