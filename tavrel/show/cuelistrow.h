// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include <optional>

// The picture a row shows in the list's mark column.
enum class StateMark {
    None,
    Gauto,
    Nogauto,
    Gdelay,
    Nogdelay,
    Gadvance,
    Gvload,
    Timed,
    Xfaderow,
    Image2
};

// What the cue list shows for one cue, decided without any widget: the grid
// draws it.
struct CueListRow {
    QString number;      // cue number, row + 1
    QString description; // in textColor
    TColor textColor = 0;
    QString label; // trigger label "F5" / "I3", or empty
    StateMark mark = StateMark::None;
    std::optional<TColor> typeColour; // nothing: the cell keeps its colour
};

namespace TypeColours {
constexpr TColor SkyBlue = 0xF0CAA6;
constexpr TColor BackgroundBlue = 0xFE9232;
constexpr TColor Blue = 0xFF0000;
constexpr TColor IndependentWaitOrange = 0x0076F9;
constexpr TColor Purple = 0x800080;
constexpr TColor SlaveVideoViolet = 0xB000B0;
constexpr TColor MidiYellow = 0x00CCCC;
constexpr TColor LightingGold = 0x50C7EA;
constexpr TColor NetworkVideoPink = 0xFF75BA;
constexpr TColor Aqua = 0xFFFF00;
} // namespace TypeColours

// The row as it is filled when a show is read. buildStatic: the run mode
// "Build/Static" shows the crossed-out marks.
CueListRow cueListRow(int row, const CueRecord& r, bool buildStatic);

// The type colour a row gets when it is filled (unknown types: nothing).
std::optional<TColor> loadTypeColour(const QString& cueType, const QString& file);
// The type colour restored after playback: type 3 is purple and every other
// number blue; a type that is not a number gives nothing.
std::optional<TColor> restoredTypeColour(const QString& cueType, const QString& file);
