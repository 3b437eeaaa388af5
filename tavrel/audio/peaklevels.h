// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace audio {

class PeakScan;

// The peaks of a finished PeakScan in levels: level 0 holds the scan's
// columns (blocks), level k the highest peaks of 2^k blocks side by side, so
// the peak of any run of blocks takes a few look-ups whatever its length. A
// waveform drawn at any zoom reads its columns from here.
//
// Peaks are packed as the scan packs them: left in the low 16 bits, right in
// the high 16 bits; each side is the highest of its own side.
class PeakLevels {
public:
    // Made once from a scan that is done.
    void build(const PeakScan& scan);
    void clear() { levels_.clear(); }
    bool empty() const { return levels_.empty(); }
    int64_t blocks() const { return levels_.empty() ? 0 : int64_t(levels_[0].size()); }

    // The highest peaks of blocks [first, end); blocks past the last read 0.
    uint32_t peak(int64_t first, int64_t end) const;

    // Both sides' higher peak of two packed peaks.
    static uint32_t higher(uint32_t a, uint32_t b) {
        const uint32_t left = std::max(a & 0xFFFFu, b & 0xFFFFu);
        const uint32_t right = std::max(a >> 16, b >> 16);
        return left | right << 16;
    }

private:
    std::vector<std::vector<uint32_t>> levels_;
};

} // namespace audio
