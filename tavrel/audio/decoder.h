// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// A source of decoded sound: interleaved float frames at the mix rate
// (44100 Hz). Used by one thread at a time (the engine serialises access).
namespace audio {

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int channels() const = 0;
    // Length in frames; exact once the file has been scanned.
    virtual int64_t length() const = 0;
    // Bits per sample of the file when known (8 for 8-bit sources), else 0.
    virtual int originalBits() const { return 0; }
    // The next read() starts exactly at `frame`. False when the decoder cannot
    // get there (the position is then unchanged or at the end).
    virtual bool seek(int64_t frame) = 0;
    // Up to `frames` frames into `out`; returns the count, 0 at the end.
    virtual int read(float* out, int frames) = 0;
    // The frame the next read() returns.
    virtual int64_t position() const = 0;
};

} // namespace audio
