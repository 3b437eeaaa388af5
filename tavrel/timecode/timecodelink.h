// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/timecode/timecode.h"

#include <cstdint>

namespace timecode {

// A run of timecode out.
struct OutRun {
    Rate rate = Rate::Fps25;
    std::int64_t start = 0; // the first frame
    bool ltc = true;
    bool mtc = true;
};

// One position read from outside.
struct InPosition {
    enum Source : std::uint8_t { Ltc, Mtc } source = Ltc;
    Rate rate = Rate::Fps25;
    double frames = 0;      // the position (frames from 00:00:00:00) at `usecs`
    std::int64_t usecs = 0; // the link's clock, microseconds
    bool jumped = false;    // a locate, a first lock or a jump in the stream
};

// What the playback engine asks of the timecode ports (main thread).
class TimecodeLink {
public:
    virtual ~TimecodeLink() = default;
    // Starts a run (replacing one in progress) or stops it.
    virtual void start(const OutRun& run) = 0;
    virtual void stop() = 0;
    // The next position that came in; false when none is waiting.
    virtual bool poll(InPosition* p) = 0;
    // The clock the positions are stamped in, now.
    virtual std::int64_t nowUsecs() const = 0;
};

} // namespace timecode
