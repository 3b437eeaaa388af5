// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <initializer_list>
#include <vector>

// Readable captions: the contrast ratio of two colours as the accessibility
// guidelines measure it (1 to 21; 4.5 is the least for normal text).
constexpr double ReadableContrast = 4.5;

double contrastRatio(TColor a, TColor b);
// The smallest contrast of `text` against any of `backgrounds`.
double worstContrast(TColor text, const std::vector<TColor>& backgrounds);
// `text` itself where it reads on every background; else the same colour made
// darker or lighter, as little as needed, until it does (black or white at
// worst, whichever reads better).
TColor readableText(TColor text, const std::vector<TColor>& backgrounds,
                    double ratio = ReadableContrast);
