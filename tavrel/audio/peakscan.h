// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The peak levels of a sound file per column of a waveform display, found on
// worker threads while the display already draws what is there.
//
// Column i covers the frames [i x framesPerColumn, (i + 1) x framesPerColumn)
// at the mix rate (the engine's positions), so the waveform lines up with
// markers drawn at position / framesPerColumn. Each column holds the highest
// absolute sample of the left side (even channels) and of the right side (odd
// channels; a mono file shows its one channel on both), 0..32768. A column is
// written once, as a whole, when its last frame has been read; columns not
// scanned yet read 0, and so do columns past the end of the file.
//
// Only levels are kept: the samples are decoded at the file's own rate and
// format (no resampling), and an MP3 file is cut into segments at its frame
// index and scanned by several threads at once. Files that FFmpeg cannot
// read (MIDI, CD tracks) go through the engine's own decoders.
namespace audio {

class Decoder;

// Opens a sound file as the plot shows and plays it, on any thread: a MIDI
// file (".mid") with the system's soundfont, anything else through FFmpeg;
// decoded at `rate`. Null (and *error set) when it cannot be read.
std::unique_ptr<Decoder> openPlotFile(const std::string& path, int rate, Error* error);

class PeakScan {
public:
    explicit PeakScan(int columns);
    ~PeakScan(); // stops the scan
    PeakScan(const PeakScan&) = delete;
    PeakScan& operator=(const PeakScan&) = delete;

    // Starts scanning `path` (an earlier scan is stopped and the columns are
    // cleared). threads: 0 = one per processor (at most 4).
    void start(const std::string& path, int64_t framesPerColumn, int mixRate, int threads = 0);
    // Stops at once: returns when every worker has ended.
    void abort();
    // True when no worker runs (scanned through, stopped, or never started).
    bool done() const { return running_.load(std::memory_order_acquire) == 0; }
    // False when the file could not be read at all (after done()).
    bool readable() const { return readable_.load(); }

    int columns() const { return columns_; }
    // Left peak in the low 16 bits, right in the high 16 bits.
    uint32_t peak(int column) const {
        return peaks_[size_t(column)].load(std::memory_order_relaxed);
    }
    uint16_t left(int column) const { return uint16_t(peak(column) & 0xFFFF); }
    uint16_t right(int column) const { return uint16_t(peak(column) >> 16); }
    void clear();

    // A column's width: the length shared out over the columns, but at least
    // 0.02 s, so that a short file fills only the left part.
    static int64_t framesPerColumn(int64_t lengthFrames, int columns, int mixRate);

private:
    void join();

    int columns_;
    std::unique_ptr<std::atomic<uint32_t>[]> peaks_;
    std::vector<std::thread> workers_;
    std::atomic<bool> abort_{false};
    std::atomic<int> running_{0};
    std::atomic<bool> readable_{true};
};

} // namespace audio
