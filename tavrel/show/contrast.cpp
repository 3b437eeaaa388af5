// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// Measures how well text reads on given backgrounds and shifts its colour until it does.
// readableText judges each candidate by worstContrast, the lowest contrastRatio over the
// backgrounds, which in turn compares luminances summed from linear channel values.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Colours are $00BBGGRR.
double luminance(TColor c) {
    return 0.2126 * linear(int(c & 0xFF)) + 0.7152 * linear(int((c >> 8) & 0xFF)) +
           0.0722 * linear(int((c >> 16) & 0xFF));
}

// `c` moved by `t` (0..1) towards `target`.
TColor mix(TColor c, TColor target, double t) {
    TColor out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = int((c >> shift) & 0xFF), b = int((target >> shift) & 0xFF);
        // Channel 0x40 moved halfway to 0xFF is 64 + 191 * 0.5 = 159.5, rounded to 160.
        out |= TColor(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

} // namespace

double contrastRatio(TColor a, TColor b) {
    const double la = luminance(a & 0xFFFFFF), lb = luminance(b & 0xFFFFFF);
    // The lighter colour goes on top, so argument order does not matter; black and white give 1.05
    // / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double worstContrast(TColor text, const std::vector<TColor>& backgrounds) {
    // 21 is the highest possible ratio, so an empty list puts no limit on the text.
    double worst = 21;
    for (TColor b : backgrounds)
        worst = std::min(worst, contrastRatio(text, b));
    return worst;
}

TColor readableText(TColor text, const std::vector<TColor>& backgrounds, double ratio) {
    text &= 0xFFFFFF;
    if (worstContrast(text, backgrounds) >= ratio) return text;
    for (int step = 1; step <= 20; ++step) {
        // Both directions are tried at one strength before the next 5% step, so the first hit is
        // the smallest change tried.
        for (TColor target : {TColor(0x000000), TColor(0xFFFFFF)}) {
            const TColor moved = mix(text, target, step / 20.0);
            if (worstContrast(moved, backgrounds) >= ratio) return moved;
        }
    }
    return worstContrast(0x000000, backgrounds) >= worstContrast(0xFFFFFF, backgrounds) ? 0x000000
                                                                                        : 0xFFFFFF;
}
