// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/timecode/timecodelink.h"

#include <functional>
#include <vector>

namespace timecode {

// The timecode the playback engine sees: the JACK client's ports (out and
// in; absent without a JACK sound output) and more sources of positions in
// (MTC at the MIDI input), all stamped on CLOCK_MONOTONIC, which is JACK's
// clock on Linux.
class TimecodeSources : public TimecodeLink {
public:
    using Poll = std::function<bool(InPosition*)>;
    explicit TimecodeSources(TimecodeLink* ports) : ports_(ports) {}
    void addSource(Poll poll) { polls_.push_back(std::move(poll)); }
    bool hasPorts() const { return ports_ != nullptr; }

    void start(const OutRun& run) override;
    void stop() override;
    bool poll(InPosition* p) override;
    std::int64_t nowUsecs() const override;

private:
    TimecodeLink* ports_;
    std::vector<Poll> polls_;
};

// CLOCK_MONOTONIC in microseconds.
std::int64_t monotonicUsecs();

} // namespace timecode
