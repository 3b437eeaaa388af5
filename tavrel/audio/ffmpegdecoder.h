// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/decoder.h"

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace audio {

// Any sound file FFmpeg can read (WAV, AIFF, MP3, OGG, FLAC, M4A AAC/ALAC,
// WMA, AC3 ...). Opening scans the whole file once, so that the length is
// exact and the demuxer has an index of every packet; a seek decodes from a
// pre-roll before the target and discards up to it, so it is sample-exact for
// codecs whose frames depend on earlier ones (MP3, AAC).
class FfmpegDecoder : public Decoder {
public:
    ~FfmpegDecoder() override;
    // Decodes to `rate` (the mix rate); nullptr and an error when the file
    // cannot be opened or decoded.
    static std::unique_ptr<FfmpegDecoder> open(const std::string& path, bool mono, int rate,
                                               Error* error);

    int channels() const override { return outChannels_; }
    int64_t length() const override { return length_; }
    int originalBits() const override { return originalBits_; }
    bool seek(int64_t frame) override;
    int read(float* out, int frames) override;
    int64_t position() const override { return position_; }

    static constexpr int PreRollFrames = 8192;

private:
    FfmpegDecoder() = default;
    bool init(const std::string& path, bool mono, Error* error);
    static int interrupt(void* self);
    static constexpr int64_t MaxBytesBeforeSound = 16 * 1024 * 1024;
    bool lookingForSound_ = true; // until the first frame has decoded
    bool probe();
    void scan();
    int64_t packetTime(const AVPacket* p) const;
    bool seekRaw(int64_t frame);
    bool seekStart();
    void resetCodec();
    // Decodes the next packet's frames into pending_; false at the end.
    bool decodeMore();
    bool convert(AVFrame* frame);
    int64_t framePosition(const AVFrame* frame) const;

    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    int outChannels_ = 0;
    int inRate_ = DefaultMixRate;
    int outRate_ = DefaultMixRate; // the mix rate: positions count at it
    int originalBits_ = 0;
    bool pcm_ = false;
    bool flushing_ = false;
    bool atEnd_ = false;
    int64_t length_ = 0;
    int64_t basePts_ = 0; // pts of the first sample of the file
    // Codecs whose timestamps cannot name a sample (AC3, WMA) are positioned
    // by packet: every packet holds frameSize_ samples, and the decoder's
    // output for packet k starts at sample (k - delay_) x frameSize_.
    bool byPacket_ = false;
    int frameSize_ = 0;
    int64_t delay_ = 0;
    std::vector<int64_t> packetPts_; // every packet of the stream, in order
    std::vector<int64_t> packetPos_; // their byte positions (the byte index)
    int64_t packetCounter_ = 0;      // by packet: the next packet read
    int64_t sentPacket_ = 0;         // by packet: the last packet given to the decoder
    int64_t startSkip_ = 0;          // samples the encoder put before the sound
    bool mp3Indexed_ = false;        // MP3 positioned by our own frame index
    int codecFlags2_ = 0;
    bool skipFirstFrame_ = false; // after a seek into the middle: its timing is unsure
    // Codecs whose timestamps are not trusted after a seek (Vorbis, WMA ...)
    // are decoded once while scanning; each output frame's timestamp then
    // names its exact position.
    bool byTable_ = false;
    std::vector<std::pair<int64_t, int64_t>> frameTable_; // (timestamp, first sample)
    void scanByDecoding();

    std::vector<float> pending_; // converted frames not yet read
    size_t pendingOffset_ = 0;   // in frames
    int64_t pendingPos_ = 0;     // position of pending_[pendingOffset_]
    int64_t position_ = 0;
};

} // namespace audio
