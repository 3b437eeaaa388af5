// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fast walk over the frame headers of an MP3 file: the byte offset of every
// audio frame, and the encoder's delay and padding from a LAME/Info tag. A
// 10-minute file takes a few milliseconds, against tens for a demuxer scan.
namespace audio {

struct Mp3Index {
    bool ok = false;
    int sampleRate = 0;
    int samplesPerFrame = 0;
    bool tagged = false;         // a LAME (or FFmpeg) tag gave delay and padding
    int64_t encoderDelay = 0;    // samples at the start the decoder must drop
    int64_t encoderPadding = 0;  // samples at the end
    std::vector<int64_t> frames; // byte offsets of the audio frames
};

// Bytes without a frame after which the walk ends (the file's sound is over,
// or it never was an MP3).
constexpr size_t MaxGap = 4 * 1024 * 1024;

Mp3Index ScanMp3(const std::string& path);
// The same on bytes in memory (for tests and fuzzing).
Mp3Index ScanMp3(const uint8_t* data, size_t size);

} // namespace audio
