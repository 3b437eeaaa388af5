// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <QString>

// The cue list's font as the settings key Font keeps it: name, character set,
// colour, size (points) and style bits (1 bold, 2 italic, 4 underline,
// 8 strike-out), separated by commas. An empty part keeps the current value.
struct ListFont {
    static constexpr int Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8;

    QString name = QStringLiteral("Arial");
    int charset = 1;
    TColor colour = 0xFF000008; // window text
    int size = 11;              // 15 pixels at 96 dots per inch
    int style = 0;

    // Applies a setting over this font; parts that are not numbers where a
    // number belongs, and sizes outside 4..96, keep the current value.
    ListFont applied(const QString& setting) const;
    QString setting() const;
};
