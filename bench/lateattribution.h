// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whose time a late period was. tavrel counts a period as made late by its
// mixing when the render took more of the thread's processor time than the
// period lasts. On a virtual machine whose host stops the processor now and
// then (and reports no steal time), the time it stood still is counted as the
// thread's processor time too. A watcher that sleeps a millisecond at a time
// on every processor sees such a stop as a wake-up that came late; this
// takes the stops out of a late period and says whether it was still late.
#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lateattribution {

// A time processor `cpu` stood still, in seconds since 1970.
struct Stall {
    int cpu = 0;
    double start = 0, end = 0;
};

// A late period from tavrel's log.
struct LatePeriod {
    double start = 0;   // seconds since 1970
    double wall = 0;    // seconds it lasted
    double cpuTime = 0; // seconds of the thread's processor time
    int cpu = -1;       // its processor; -1 when it moved
};

// How long processor `cpu` stood still inside [from, to].
inline double stoodStill(const std::vector<Stall>& stalls, int cpu, double from, double to) {
    double sum = 0;
    for (const Stall& s : stalls)
        if (s.cpu == cpu) sum += std::max(0.0, std::min(to, s.end) - std::max(from, s.start));
    return sum;
}

// True when processor time beyond the render's own length made it late: a
// fault of the thread's clock, not work (tavrel no longer counts such a
// period; older logs have them).
inline bool explainedByClock(const LatePeriod& p, double period) {
    return std::min(p.cpuTime, p.wall) <= period;
}

// True when the period is late only by time its processor stood still. Of
// that time, the part the thread spent waiting its turn (its wall time less
// its processor time) was not counted as its own; the rest was. A period
// whose thread moved to another processor is never explained.
inline bool explainedByStalls(const LatePeriod& p, const std::vector<Stall>& stalls,
                              double period) {
    if (p.cpu < 0) return false;
    const double still = stoodStill(stalls, p.cpu, p.start, p.start + p.wall);
    const double counted = std::max(0.0, still - std::max(0.0, p.wall - p.cpuTime));
    return p.cpuTime - counted <= period;
}

// The watcher's lines: "cpu start end".
inline std::vector<Stall> parseStalls(const std::string& text) {
    std::vector<Stall> stalls;
    std::istringstream in(text);
    Stall s;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        if (l >> s.cpu >> s.start >> s.end && s.end >= s.start) stalls.push_back(s);
    }
    return stalls;
}

// The late periods that tavrel's log describes, one per line such as
// "... our mixing made a period late (2 so far, xrun 104): 14.20 ms of
// processor time in 14.31 ms from 04:11:32.601 (1765857092.601234 s) on
// processor 1".
inline std::vector<LatePeriod> parseLatePeriods(const std::string& log) {
    static const std::regex line(
        R"(our mixing made a period late \(\d+ so far, xrun \d+\): ([0-9.]+) ms of processor )"
        R"(time in ([0-9.]+) ms from \S+ \(([0-9.]+) s\) on processor (-?\d+))");
    std::vector<LatePeriod> periods;
    for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m) {
        LatePeriod p;
        p.cpuTime = std::atof((*m)[1].str().c_str()) / 1000;
        p.wall = std::atof((*m)[2].str().c_str()) / 1000;
        p.start = std::atof((*m)[3].str().c_str());
        p.cpu = std::atoi((*m)[4].str().c_str());
        periods.push_back(p);
    }
    return periods;
}

} // namespace lateattribution
