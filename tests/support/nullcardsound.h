// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound of a window's null card, pulled by hand: the left channel of
// everything rendered, kept for the test to read.
#include "tavrel/audio/audiodevice.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

// Pulls `ms` of sound (44.1 kHz) in 10 ms steps while the window's events run.
inline void pullSound(audio::NullDevice& device, int ms, std::vector<float>& heard) {
    for (int t = 0; t < ms; t += 10) {
        const std::vector<float>& out = device.render(441);
        for (size_t i = 0; i < out.size(); i += 2)
            heard.push_back(out[i]);
        QTest::qWait(10);
    }
}

// The highest level of the last `ms` heard.
inline float lastPeak(const std::vector<float>& heard, int ms) {
    float peak = 0;
    const size_t n = std::min(heard.size(), size_t(ms * 44.1));
    for (size_t i = heard.size() - n; i < heard.size(); ++i)
        peak = std::max(peak, std::abs(heard[i]));
    return peak;
}
