// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/decoder.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;
struct SwrContext;

namespace audio {

// One audio track of a CD, read with libcdio: 44100 Hz stereo 16-bit, so
// positions are exact sector by sector at that mix rate; at another mix rate
// the sound is converted (libswresample) and positions are exact to a frame.
// The drive is a device path, a BIN/CUE image (".cue"), or empty for the
// default drive. Tracks count from 0.
class CdDecoder : public Decoder {
public:
    ~CdDecoder() override;
    static std::unique_ptr<CdDecoder> open(const std::string& drive, int track, int rate,
                                           Error* error);
    // Audio tracks on the drive; 0 when there is no disc.
    static int trackCount(const std::string& drive);

    int channels() const override { return 2; }
    int64_t length() const override;
    int originalBits() const override { return 16; }
    bool seek(int64_t frame) override;
    int read(float* out, int frames) override;
    int64_t position() const override;

    int track() const { return track_; }
    int tracks() const { return tracks_; }
    bool setTrack(int track);

private:
    CdDecoder() = default;
    int readNative(float* out, int frames);
    bool restartConverter();

    // Conversion to the mix rate (none at 44100).
    int rate_ = DefaultMixRate;
    SwrContext* swr_ = nullptr;
    std::vector<float> converted_; // converted frames not yet read
    size_t convertedOffset_ = 0;   // in frames
    int64_t outPosition_ = 0;      // at the mix rate

    CdIo_t* cd_ = nullptr;
    int first_ = 1, tracks_ = 0, track_ = 0;
    int32_t firstSector_ = 0;
    int64_t length_ = 0, position_ = 0;
    std::vector<int16_t> sector_;
    int32_t loadedSector_ = -1;
};

} // namespace audio
