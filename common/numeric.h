// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <optional>

// True when the text is not empty and every character is one of
// ".0123456789-+() ": such a File names a cue by its number.
bool IsNumeric(const QString& text);

// Round to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long RoundHalfEven(double value);
// Drop the fraction towards zero.
long long Trunc(double value);

// The "general number format": up to `precision` significant digits, no
// trailing zeros, fixed notation unless the decimal exponent is above the
// precision or the value is below 0.0001, then "1.5E20" / "1E-5". Nothing for
// NaN and infinities, which cannot be rendered.
std::optional<QString> FormatGeneral(double value, int precision = 15);

// A whole decimal number with optional sign and surrounding blanks, or nothing.
std::optional<int> ParseInt(const QString& text);
