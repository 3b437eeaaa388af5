// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

// The sample at quantile `q` (0 to 1) by nearest rank: 0.5 is the median,
// 0.95 the 95th percentile; -1 when there are none.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

inline double median(std::vector<double> v) {
    return quantile(std::move(v), 0.5);
}

// Looks at `done` every `pollMs` (running no event loop) until it holds;
// false after `limitMs`.
inline bool pollUntil(const std::function<bool()>& done, int limitMs, int pollMs = 2) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QThread::msleep(pollMs);
    return done();
}
