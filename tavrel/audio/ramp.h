// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// A value that slides linearly to a target, one step per frame, so that a
// slide never steps by more than one increment and lands on the target on
// its last frame.
namespace audio {

struct Ramp {
    float value = 0.0f;
    float target = 0.0f;
    double step = 0.0;
    double exact = 0.0;
    int64_t remaining = 0; // frames still to go; 0 = not sliding

    void set(float v) {
        value = target = v;
        exact = v;
        remaining = 0;
    }
    // Slides from the current value to `to` over `frames` frames (0 = at once).
    void slide(float to, int64_t frames) {
        target = to;
        if (frames <= 0) {
            set(to);
            return;
        }
        exact = value;
        step = (double(to) - exact) / double(frames);
        remaining = frames;
    }
    bool sliding() const { return remaining > 0; }
    // The value for the next frame.
    float next() {
        if (remaining > 0) {
            if (--remaining == 0) {
                value = target;
                exact = target;
            } else {
                exact += step;
                value = float(exact);
            }
        }
        return value;
    }
    // Frames until the slide ends (0 when not sliding).
    int64_t framesLeft() const { return remaining; }
};

} // namespace audio
