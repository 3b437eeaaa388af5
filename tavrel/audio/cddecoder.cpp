// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/cddecoder.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace audio {

namespace {
// Reads an audio track sector by sector, turns its 16-bit samples into floats and, when the mix
// rate is not 44100, resamples them. open() picks a driver, finds the track range and calls
// setTrack(), which must succeed before the track can be read. read() then either uses
// readNative() directly or pulls sectors through it into the converter and hands out the converted
// frames. position_ counts frames at the CD rate and outPosition_ at the mix rate, so seek() sets
// both when converting.
constexpr int FramesPerSector = CDIO_CD_FRAMESIZE_RAW / 4; // 588
constexpr int CdRate = 44100;

void quietLog(cdio_log_level_t, const char*) {}

CdIo_t* openDrive(const std::string& drive) {
    cdio_log_set_handler(quietLog);
    const bool image = drive.size() > 4 && (drive.substr(drive.size() - 4) == ".cue" ||
                                            drive.substr(drive.size() - 4) == ".CUE");
    if (image) return cdio_open(drive.c_str(), DRIVER_BINCUE);
    return cdio_open(drive.empty() ? nullptr : drive.c_str(), DRIVER_DEVICE);
}
} // namespace

CdDecoder::~CdDecoder() {
    if (cd_) cdio_destroy(cd_);
    swr_free(&swr_);
}

int CdDecoder::trackCount(const std::string& drive) {
    CdIo_t* cd = openDrive(drive);
    if (!cd) return 0;
    const track_t n = cdio_get_num_tracks(cd);
    cdio_destroy(cd);
    return n == CDIO_INVALID_TRACK ? 0 : int(n);
}

std::unique_ptr<CdDecoder> CdDecoder::open(const std::string& drive, int track, int rate,
                                           Error* error) {
    std::unique_ptr<CdDecoder> d(new CdDecoder);
    d->rate_ = rate > 0 ? rate : CdRate;
    d->cd_ = openDrive(drive);
    if (!d->cd_) {
        if (error) *error = Error::FileOpen;
        return nullptr;
    }
    // The disc's first track need not be number 1, so setTrack() adds this number to its 0-based
    // index. On failure from here on, the destructor of d closes the drive.
    const track_t first = cdio_get_first_track_num(d->cd_);
    const track_t n = cdio_get_num_tracks(d->cd_);
    if (first == CDIO_INVALID_TRACK || n == CDIO_INVALID_TRACK) {
        if (error) *error = Error::NotAvail;
        return nullptr;
    }
    d->first_ = first;
    d->tracks_ = n;
    if (!d->setTrack(track)) {
        if (error) *error = Error::NotAvail;
        return nullptr;
    }
    return d;
}

bool CdDecoder::setTrack(int track) {
    if (track < 0 || track >= tracks_) return false;
    const auto t = track_t(first_ + track);
    // The checks come before the first member is changed, so a refused track leaves the current
    // one as it was.
    if (cdio_get_track_format(cd_, t) != TRACK_FORMAT_AUDIO) return false;
    const lsn_t start = cdio_get_track_lsn(cd_, t);
    const lsn_t end = cdio_get_track_last_lsn(cd_, t);
    if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end < start) return false;
    track_ = track;
    firstSector_ = start;
    // The last sector is inclusive, hence the + 1: sectors 100 to 101 give 2 * 588 = 1176 frames.
    length_ = int64_t(end - start + 1) * FramesPerSector;
    position_ = 0;
    // Sector numbers are relative to the track, so without this the old track's buffered sector 0
    // would pass for the new one's.
    loadedSector_ = -1;
    return restartConverter();
}

int64_t CdDecoder::length() const {
    // Rounded down: 588 frames at 44100 are 640 at 48000.
    return rate_ == CdRate ? length_ : length_ * rate_ / CdRate;
}

int64_t CdDecoder::position() const {
    return rate_ == CdRate ? position_ : outPosition_;
}

// A new converter for a new start: its first output frame is the frame at
// the start position.
bool CdDecoder::restartConverter() {
    converted_.clear();
    convertedOffset_ = 0;
    if (rate_ == CdRate) return true;
    swr_free(&swr_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    return swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, rate_, &stereo, AV_SAMPLE_FMT_FLT,
                               CdRate, 0, nullptr) == 0 &&
           swr_init(swr_) == 0;
}

bool CdDecoder::seek(int64_t frame) {
    // Seeking to length() itself is allowed; the next read() then returns 0.
    if (frame < 0 || frame > length()) return false;
    if (rate_ == CdRate) {
        position_ = frame;
        return true;
    }
    position_ = frame * CdRate / rate_;
    outPosition_ = frame;
    return restartConverter();
}

int CdDecoder::read(float* out, int frames) {
    if (rate_ == CdRate) return readNative(out, frames);
    if (!swr_) return 0;
    int done = 0;
    while (done < frames && outPosition_ < length()) {
        size_t have = converted_.size() / 2 - convertedOffset_;
        if (have == 0) {
            float in[FramesPerSector * 2];
            const int got = readNative(in, FramesPerSector);
            // The extra two floats are room for one stereo frame, so the buffer is not empty even
            // when the estimate is 0.
            converted_.resize(size_t(swr_get_out_samples(swr_, got)) * 2 + 2);
            auto* to = reinterpret_cast<uint8_t*>(converted_.data());
            const auto* from = reinterpret_cast<const uint8_t*>(in);
            // At the end of the track got is 0 and the null input makes the converter give out the
            // frames it still holds.
            const int n =
                swr_convert(swr_, &to, int(converted_.size() / 2), got > 0 ? &from : nullptr, got);
            converted_.resize(size_t(std::max(n, 0)) * 2);
            convertedOffset_ = 0;
            have = converted_.size() / 2;
            if (have == 0 && got == 0) break; // nothing more, even from the converter
        }
        // The third limit keeps a flushed converter from delivering frames past length().
        const int n =
            int(std::min<int64_t>({int64_t(have), frames - done, length() - outPosition_}));
        std::copy_n(converted_.data() + convertedOffset_ * 2, size_t(n) * 2,
                    out + size_t(done) * 2);
        convertedOffset_ += size_t(n);
        outPosition_ += n;
        done += n;
    }
    return done;
}

int CdDecoder::readNative(float* out, int frames) {
    sector_.resize(CDIO_CD_FRAMESIZE_RAW / 2);
    int done = 0;
    while (done < frames && position_ < length_) {
        const auto sector = int32_t(position_ / FramesPerSector);
        // The sector stays buffered between calls, so short reads do not go back to the drive.
        // Position 600 is sector 1, offset 12, leaving 576 frames to copy from it.
        if (sector != loadedSector_) {
            // On a read error the frames already copied are still returned and position_ stays at
            // the failed sector.
            if (cdio_read_audio_sectors(cd_, sector_.data(), firstSector_ + sector, 1) !=
                DRIVER_OP_SUCCESS)
                break;
            loadedSector_ = sector;
        }
        const int offset = int(position_ % FramesPerSector);
        const int n = std::min(frames - done, FramesPerSector - offset);
        // Dividing by 32768 maps -32768 to -1.0 and 32767 to just below 1.0.
        for (int i = 0; i < n * 2; ++i)
            out[size_t(done) * 2 + size_t(i)] = float(sector_[size_t(offset * 2 + i)]) / 32768.0f;
        done += n;
        position_ += n;
    }
    return done;
}

} // namespace audio
