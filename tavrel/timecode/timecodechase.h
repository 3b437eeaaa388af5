// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/timecode/timecode.h"

#include <cstdint>
#include <vector>

// Follows a timecode from outside and says which cues its time reaches.
//
// Positions come with the moment they held (microseconds of one steady
// clock). Between them, and for `freewheelFrames` after the last one, the
// position runs on at the rate's speed; past that the source has gone and
// the chase stops (a drop-out of a few frames goes unnoticed).
//
// A cue fires once, when the position passes its timecode while running on
// (also while freewheeling). A position that is not where the running
// position is (more than two frames off), the first after a stop, or one
// marked as a jump (a locate) is a jump: only cues within `toleranceFrames`
// behind the new position fire, cues after it are armed again, and cues
// further behind stay passed.
class TimecodeChase {
    using Rate = timecode::Rate;

public:
    struct Trigger {
        int row = 0;
        timecode::Label label;
    };
    enum class State { Stopped, Running, Freewheel };

    TimecodeChase(int toleranceFrames = 10, int freewheelFrames = 8)
        : tolerance_(toleranceFrames), freewheel_(freewheelFrames) {}

    void setTriggers(const std::vector<Trigger>& triggers);
    // The rows that fire, in time order.
    std::vector<int> position(double frames, Rate rate, std::int64_t usecs, bool jumped = false);
    std::vector<int> tick(std::int64_t usecs);

    State state() const { return state_; }
    Rate rate() const { return rate_; }
    // The position at a moment (the last one when stopped).
    double at(std::int64_t usecs) const;

private:
    struct Armed {
        Trigger trigger;
        double frame = 0; // at rate_
        bool fired = false;
    };
    void placeTriggers();
    std::vector<int> sweep(double to);
    std::vector<int> jump(double to);

    int tolerance_, freewheel_;
    std::vector<Armed> triggers_;
    State state_ = State::Stopped;
    Rate rate_ = Rate::Fps25;
    bool placed_ = false;
    double last_ = 0; // the last position given
    std::int64_t lastUsecs_ = 0;
    double swept_ = 0; // how far the running position has come
};
