// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdlib>

// `scripts/bench --quick` sets TAVREL_BENCH_QUICK: every benchmark runs once on
// small inputs, so that a broken benchmark shows without the wait for its
// figure. The figures of a quick run mean nothing.
inline bool benchQuick() {
    return std::getenv("TAVREL_BENCH_QUICK") != nullptr;
}

// `full` normally, `quick` in a quick run.
inline int benchCount(int full, int quick) {
    return benchQuick() ? quick : full;
}
