// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

// GO protection: a GO from the play key, the Play button, a MIDI note or an
// OSC "play" that comes within `windowMs` of the GO before it is refused, so
// that a double press or a bouncing contact fires one cue. Refused GOs do
// not move the window on (a chattering source cannot lock GO out). 0 = off:
// every GO passes. Times are milliseconds of one steady clock.
class GoGuard {
public:
    static constexpr int Choices[] = {0, 250, 500, 1000};

    void setWindow(int ms) { windowMs_ = ms < 0 ? 0 : ms; }
    int window() const { return windowMs_; }
    // True when a GO at `nowMs` may fire (and it then becomes the last GO);
    // false when it is refused, with *why set to the log line's text.
    bool admit(int64_t nowMs, const QString& source, QString* why = nullptr);
    // The current steady clock in milliseconds.
    static int64_t nowMs();

private:
    int windowMs_ = 0;
    std::optional<int64_t> lastGo_;
};
