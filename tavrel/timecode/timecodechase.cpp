// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/timecodechase.h"

#include <algorithm>
#include <cmath>

using timecode::Rate;

namespace {
// Turns stamped timecode positions into the rows of the cues they reach. position() takes each
// reading and chooses between sweep(), for time that ran on, and jump(), for a break; tick()
// sweeps to the extrapolated position between readings and stops the chase when they cease. Both
// paths share swept_, the frame up to which cues have been dealt with, and each cue's fired flag.
// Frames are counted at rate_, so a new rate places the cues again before anything is compared.
constexpr double JumpFrames = 2;
} // namespace

void TimecodeChase::setTriggers(const std::vector<Trigger>& triggers) {
    triggers_.clear();
    for (const Trigger& t : triggers)
        triggers_.push_back(Armed{t, 0, false});
    placeTriggers();
    // Cues already behind a running position count as passed.
    if (state_ != State::Stopped)
        for (Armed& a : triggers_)
            a.fired = a.frame <= swept_;
}

// A trigger's frame at the current rate: its label, or the first frame after
// it when the rate has no such label (a dropped label at 29.97df).
void TimecodeChase::placeTriggers() {
    for (Armed& a : triggers_) {
        timecode::Label l = a.trigger.label;
        auto f = timecode::toFrame(l, rate_);
        if (!f && rate_ == Rate::Fps2997df) {
            l.frames = 2;
            f = timecode::toFrame(l, rate_);
        }
        // 1e18 lies far past a day's frames, so a label the rate cannot hold sorts last and is not
        // reached.
        a.frame = f ? double(*f) : 1e18;
    }
    std::stable_sort(triggers_.begin(), triggers_.end(),
                     [](const Armed& a, const Armed& b) { return a.frame < b.frame; });
    placed_ = true;
}

double TimecodeChase::at(std::int64_t usecs) const {
    if (state_ == State::Stopped) return last_;
    return last_ + double(usecs - lastUsecs_) * timecode::realFps(rate_) / 1e6;
}

std::vector<int> TimecodeChase::position(double frames, Rate rate, std::int64_t usecs,
                                         bool jumped) {
    const bool rateChanged = rate != rate_ || !placed_;
    if (rateChanged) {
        rate_ = rate;
        placeTriggers();
    }
    // A new rate counts as a jump because last_ and swept_ are still in frames of the old one.
    const bool continuous = state_ != State::Stopped && !jumped && !rateChanged &&
                            std::abs(frames - at(usecs)) <= JumpFrames;
    last_ = frames;
    lastUsecs_ = usecs;
    state_ = State::Running;
    return continuous ? sweep(frames) : jump(frames);
}

std::vector<int> TimecodeChase::tick(std::int64_t usecs) {
    if (state_ == State::Stopped) return {};
    const double behind = double(usecs - lastUsecs_) * timecode::realFps(rate_) / 1e6;
    if (behind > freewheel_ + 1) {
        // The source is gone: stop where the freewheel ended.
        last_ = std::max(swept_, last_);
        state_ = State::Stopped;
        return {};
    }
    if (behind > 1.5) state_ = State::Freewheel;
    return sweep(at(usecs));
}

std::vector<int> TimecodeChase::sweep(double to) {
    std::vector<int> rows;
    for (Armed& a : triggers_)
        if (!a.fired && a.frame > swept_ - 1e-9 && a.frame <= to + 1e-9) {
            a.fired = true;
            rows.push_back(a.trigger.row);
        }
    // Keeps the maximum because a reading may fall up to two frames behind what tick() has already
    // swept.
    swept_ = std::max(swept_, to);
    return rows;
}

std::vector<int> TimecodeChase::jump(double to) {
    std::vector<int> rows;
    for (Armed& a : triggers_) {
        // For a jump to 100 with a tolerance of 10, a cue at 101 is armed again, one at 95 fires
        // unless it already has, and one at 80 is marked passed without giving its row.
        if (a.frame > to + 1e-9)
            a.fired = false;
        else if (!a.fired && a.frame >= to - tolerance_) {
            a.fired = true;
            rows.push_back(a.trigger.row);
        } else
            a.fired = true;
    }
    swept_ = to;
    return rows;
}
