// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/peaklevels.h"

#include "tavrel/audio/peakscan.h"

namespace audio {

void PeakLevels::build(const PeakScan& scan) {
    levels_.clear();
    std::vector<uint32_t> base(size_t(scan.columns()));
    for (int i = 0; i < scan.columns(); ++i)
        base[size_t(i)] = scan.peak(i);
    levels_.push_back(std::move(base));
    while (levels_.back().size() > 1) {
        const std::vector<uint32_t>& below = levels_.back();
        std::vector<uint32_t> up((below.size() + 1) / 2);
        for (size_t i = 0; i < up.size(); ++i)
            up[i] =
                2 * i + 1 < below.size() ? higher(below[2 * i], below[2 * i + 1]) : below[2 * i];
        levels_.push_back(std::move(up));
    }
}

uint32_t PeakLevels::peak(int64_t first, int64_t end) const {
    uint32_t best = 0;
    int64_t at = std::max<int64_t>(first, 0);
    end = std::min(end, blocks());
    const int top = int(levels_.size()) - 1;
    // The largest aligned run that starts at `at` and ends within the range,
    // again and again: at most two runs per level.
    while (at < end) {
        int k = 0;
        while (k < top && (at & ((int64_t(2) << k) - 1)) == 0 && at + (int64_t(2) << k) <= end)
            ++k;
        best = higher(best, levels_[size_t(k)][size_t(at >> k)]);
        at += int64_t(1) << k;
    }
    return best;
}

} // namespace audio
