#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/decoder.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;

namespace audio {

// One audio track of a CD, read with libcdio: 44100 Hz stereo 16-bit, so
// positions are exact sector by sector. The drive is a device path, a
// BIN/CUE image (".cue"), or empty for the default drive. Tracks count from 0.
class CdDecoder : public Decoder {
public:
    ~CdDecoder() override;
    static std::unique_ptr<CdDecoder> open(const std::string& drive, int track, Error* error);
    // Audio tracks on the drive; 0 when there is no disc.
    static int trackCount(const std::string& drive);

    int channels() const override { return 2; }
    int64_t length() const override { return length_; }
    int originalBits() const override { return 16; }
    bool seek(int64_t frame) override;
    int read(float* out, int frames) override;
    int64_t position() const override { return position_; }

    int track() const { return track_; }
    int tracks() const { return tracks_; }
    bool setTrack(int track);

private:
    CdDecoder() = default;

    CdIo_t* cd_ = nullptr;
    int first_ = 1, tracks_ = 0, track_ = 0;
    int32_t firstSector_ = 0;
    int64_t length_ = 0, position_ = 0;
    std::vector<int16_t> sector_;
    int32_t loadedSector_ = -1;
};

} // namespace audio
