// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"
#include "tavrel/show/listcolours.h"

#include <QString>
#include <array>
#include <vector>

// One cue that sounds or runs now, as the Playing panel shows it: a sound
// cue, a wait cue counting down, a video or a still picture on a player, or a
// playlist cue (its current entry).
struct PlayingCue {
    // Failed: the last GO could not fire this cue (`reason` says why).
    enum class Kind { Sound, Wait, Video, Playlist, Lighting, Failed, Picture };
    // Paused wins over fading, fading over looping.
    enum class State { Playing, Paused, Fading, Looping };

    int row = -1;
    Kind kind = Kind::Sound;
    State state = State::Playing;
    double elapsed = 0; // seconds since its start point (this pass of a loop)
    double length = -1; // seconds from its start point to its end; -1: not known
    QString reason;     // a failed cue: the notice's title
    QString entry;      // a playlist cue: the file name of the entry that plays

    // Seconds left (0 at the end), -1 when the length is not known.
    double remaining() const;
    // 0..1 of the run, -1 when the length is not known.
    double progress() const;
};

// One line of the Playing panel, in text.
struct PlayingLine {
    QString number;      // the cue number
    QString description; // the cue's description (and the kind when not a sound cue)
    QString elapsed;     // "m:ss"
    QString remaining;   // "-m:ss" ("-0:ss.t" near the end); empty when the length is not known
    QString state;       // "PAUSED", "FADING", "LOOP" or empty
    PlayingCue::State stateCode = PlayingCue::State::Playing;
    double progress = -1; // 0..1, -1: no bar

    bool operator==(const PlayingLine&) const = default;
};

PlayingLine playingLine(const PlayingCue& cue, const QString& description);

// The file name of a playlist entry as written (a Windows path too), without
// its folders.
QString entryFileName(const QString& entry);

// What the list's time cell shows for the text the run timer and the fade
// countdown write there: a fade countdown (bare seconds) as "F 3", and with
// "Timer Counts Down" a sound cue's remaining time with a minus sign
// ("-01:05"). A wait cue's countdown is shown as it is.
QString shownTimeCell(const QString& text, bool countsDown, bool waitCell);
// Elapsed time as "m:ss" (hours as "h:mm:ss"); remaining as "-m:ss", with
// tenths ("-0:07.3") in its last ten seconds.
QString elapsedText(double seconds);
QString remainingText(double seconds);

// The Playing panel's colours in a colour scheme: its own background, the
// text, the track of the progress bars and one colour per state (for the bar
// and the state word), each readable on the background.
struct PlayingColours {
    TColor background = 0;
    TColor text = 0;
    TColor track = 0;
    std::array<TColor, 4> state{}; // by PlayingCue::State

    bool operator==(const PlayingColours&) const = default;
};
PlayingColours playingColours(ColourScheme scheme, const SchemeColours& system = {});
