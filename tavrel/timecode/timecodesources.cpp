// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/timecodesources.h"

#include <ctime>

namespace timecode {

std::int64_t monotonicUsecs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The seconds are widened before the multiplication, so the product is 64-bit; 2 s and 3500 ns
    // give 2000003.
    return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void TimecodeSources::start(const OutRun& run) {
    if (ports_) ports_->start(run);
}

void TimecodeSources::stop() {
    if (ports_) ports_->stop();
}

// The ports are asked first, then the added sources in the order of adding; the first true ends
// the call.
bool TimecodeSources::poll(InPosition* p) {
    if (ports_ && ports_->poll(p)) return true;
    for (const Poll& poll : polls_)
        if (poll(p)) return true;
    return false;
}

std::int64_t TimecodeSources::nowUsecs() const {
    return ports_ ? ports_->nowUsecs() : monotonicUsecs();
}

} // namespace timecode
