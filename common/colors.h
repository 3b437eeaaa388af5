// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QPalette>
#include <cstdint>

// Colour values as stored in cue records and settings: $00BBGGRR, or a system
// colour with the high byte $FF whose low byte is the Windows system colour
// index (for example $FF00000F, the button face).
using TColor = std::uint32_t;

namespace Colors {
constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor BtnFace = 0xFF00000F;
constexpr TColor BtnShadow = 0xFF000010;
constexpr TColor GrayText = 0xFF000011;
constexpr TColor WindowColor = 0xFF000005;
constexpr TColor WindowText = 0xFF000008;

constexpr bool isSystem(TColor c) {
    return (c & 0xFF000000u) == 0xFF000000u;
}
constexpr TColor rgb(int r, int g, int b) {
    return TColor(r & 0xFF) | TColor(g & 0xFF) << 8 | TColor(b & 0xFF) << 16;
}

// The RGB value that a colour shows as: system colours come from the palette.
TColor toRgb(TColor c, const QPalette& palette = QPalette());
QColor toQColor(TColor c, const QPalette& palette = QPalette());
TColor fromQColor(const QColor& c);
} // namespace Colors
