// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/ffmpegdecoder.h"

#include "tavrel/audio/mp3index.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace audio {

namespace {
bool isPcm(AVCodecID id) {
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

int bitsOf(const AVCodecParameters* p) {
    if (p->format == AV_SAMPLE_FMT_U8 || p->format == AV_SAMPLE_FMT_U8P) return 8;
    if (p->codec_id == AV_CODEC_ID_PCM_U8 || p->codec_id == AV_CODEC_ID_PCM_S8) return 8;
    if (isPcm(p->codec_id)) return p->bits_per_coded_sample;
    return 0;
}
} // namespace

FfmpegDecoder::~FfmpegDecoder() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&fmt_);
}

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(const std::string& path, bool mono, int rate,
                                                   Error* error) {
    std::unique_ptr<FfmpegDecoder> d(new FfmpegDecoder);
    d->outRate_ = rate > 0 ? rate : DefaultMixRate;
    Error e = Error::Ok;
    if (!d->init(path, mono, &e)) {
        if (error) *error = e;
        return nullptr;
    }
    return d;
}

// A file that is not what its name says (4 GB of zeros named .mp3) would be
// read whole by the demuxer looking for its first frame: until a frame has
// decoded, reading stops past MaxBytesBeforeSound and the file is refused.
int FfmpegDecoder::interrupt(void* self) {
    const auto* d = static_cast<const FfmpegDecoder*>(self);
    if (!d->lookingForSound_ || !d->fmt_ || !d->fmt_->pb) return 0;
    return avio_tell(d->fmt_->pb) > MaxBytesBeforeSound ? 1 : 0;
}

bool FfmpegDecoder::init(const std::string& path, bool mono, Error* error) {
    av_log_set_level(AV_LOG_QUIET);
    fmt_ = avformat_alloc_context();
    if (!fmt_) {
        *error = Error::FileOpen;
        return false;
    }
    fmt_->interrupt_callback = {&FfmpegDecoder::interrupt, this};
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "usetoc", "0", 0); // MP3: seek by the index of the scan, not the TOC
    const int r = avformat_open_input(&fmt_, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        *error = Error::FileOpen;
        return false;
    }
    *error = Error::Format;
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return false;
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (int(i) != stream_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = fmt_->streams[stream_];
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0) return false;
    codec_->thread_count = 1;
    codec_->pkt_timebase = st->time_base;
    if (st->codecpar->codec_id == AV_CODEC_ID_MP3) {
        // Our own frame index: exact, and much quicker than a demuxer scan.
        const Mp3Index index = ScanMp3(path);
        if (!index.ok) return false; // no frame where the frames should begin
        if (index.ok && index.sampleRate == st->codecpar->sample_rate) {
            mp3Indexed_ = true;
            packetPos_ = index.frames;
            frameSize_ = index.samplesPerFrame;
            // The decoder's own delay (529) comes on top of the encoder's.
            startSkip_ = index.tagged ? index.encoderDelay + 529 : 0;
            const int64_t endDiscard =
                index.tagged ? std::max<int64_t>(0, index.encoderPadding - 529) : 0;
            length_ = std::max<int64_t>(0, int64_t(index.frames.size()) * frameSize_ - startSkip_ -
                                               endDiscard);
            codecFlags2_ = AV_CODEC_FLAG2_SKIP_MANUAL; // we drop the delay ourselves
        }
    }
    codec_->flags2 |= codecFlags2_;
    if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
    if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0) return false;
    if (!mono && codec_->ch_layout.nb_channels > MaxChannels) return false;
    inRate_ = codec_->sample_rate;
    outChannels_ = mono ? 1 : codec_->ch_layout.nb_channels;
    originalBits_ = bitsOf(st->codecpar);
    pcm_ = isPcm(st->codecpar->codec_id);

    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outChannels_);
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&codec_->ch_layout, codec_->ch_layout.nb_channels);
    if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, &codec_->ch_layout,
                            codec_->sample_fmt, inRate_, 0, nullptr) < 0 ||
        swr_init(swr_) < 0)
        return false;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return false;
    if (!probe()) return false;
    lookingForSound_ = false;
    scan();
    pendingPos_ = INT64_MIN; // the scan left the demuxer at the end
    if (!seek(0) && length_ > 0) return false;
    *error = Error::Ok;
    return true;
}

int64_t FfmpegDecoder::packetTime(const AVPacket* p) const {
    return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
}

// Decodes the first frame: its timestamp is sample 0 (after the encoder's
// delay that the decoder drops), and the packets it took tell the decoder's
// delay in packets.
bool FfmpegDecoder::probe() {
    const AVStream* st = fmt_->streams[stream_];
    const AVCodecID id = st->codecpar->codec_id;
    const bool trusted = pcm_ || id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_ALAC ||
                         id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AAC;
    const bool fixedFrames = id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_EAC3 ||
                             id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP1;
    byPacket_ = fixedFrames || mp3Indexed_;
    byTable_ = !trusted && !fixedFrames;
    int64_t packets = 0;
    while (av_read_frame(fmt_, packet_) >= 0) {
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_);
            continue;
        }
        packetPts_.push_back(packetTime(packet_));
        packetPos_.push_back(packet_->pos);
        ++packets;
        avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        if (avcodec_receive_frame(codec_, frame_) == 0) {
            basePts_ = frame_->best_effort_timestamp;
            delay_ = packets - 1;
            if (!mp3Indexed_) frameSize_ = frame_->nb_samples;
            av_frame_unref(frame_);
            return basePts_ != AV_NOPTS_VALUE || byPacket_;
        }
    }
    return false;
}

// Reads every packet once: the exact length (less the encoder's delay and
// padding that the decoder drops) and, for the demuxer, an index of the file.
void FfmpegDecoder::scan() {
    AVStream* st = fmt_->streams[stream_];
    const AVRational rate{1, inRate_};
    if (mp3Indexed_) {
        // Length and byte index come from the frame index.
    } else if (byTable_) {
        scanByDecoding();
    } else if (pcm_ && st->duration > 0) {
        length_ = av_rescale_q(st->duration, st->time_base, rate);
        if (st->start_time != AV_NOPTS_VALUE) basePts_ = st->start_time;
    } else {
        int64_t total = 0, discard = 0;
        // Durations of the packets the probe read come from their timestamps.
        const int64_t first = packetPts_.empty() ? 0 : packetPts_.front();
        int64_t last = first, lastDuration = 0;
        while (av_read_frame(fmt_, packet_) >= 0) {
            if (packet_->stream_index == stream_) {
                packetPts_.push_back(packetTime(packet_));
                packetPos_.push_back(packet_->pos);
                last = packetTime(packet_);
                lastDuration = packet_->duration;
                size_t size = 0;
                const uint8_t* sd =
                    av_packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (sd && size >= 10) discard += AV_RL32(sd + 4);
            }
            av_packet_unref(packet_);
        }
        if (byPacket_) {
            length_ =
                std::max<int64_t>(0, (int64_t(packetPts_.size()) - delay_) * frameSize_ - discard);
        } else {
            total = last + lastDuration - basePts_;
            if (packetPts_.size() < 2 && st->duration > 0) total = st->duration;
            length_ = std::max<int64_t>(0, av_rescale_q(total, st->time_base, rate) - discard);
        }
    }
    if (inRate_ != outRate_) length_ = av_rescale(length_, outRate_, inRate_);
}

void FfmpegDecoder::scanByDecoding() {
    // The probe decoded the first frame from the first packets: start over.
    avformat_seek_file(fmt_, stream_, INT64_MIN, INT64_MIN, INT64_MIN, 0);
    avcodec_flush_buffers(codec_);
    int64_t total = 0;
    bool flushing = false;
    for (;;) {
        const int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            const int64_t pts = frame_->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && (frameTable_.empty() || pts > frameTable_.back().first))
                frameTable_.push_back({pts, total});
            total += frame_->nb_samples;
            av_frame_unref(frame_);
            continue;
        }
        if (r == AVERROR_EOF || flushing) break;
        if (r != AVERROR(EAGAIN)) continue;
        if (av_read_frame(fmt_, packet_) < 0) {
            flushing = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
    }
    avcodec_flush_buffers(codec_);
    length_ = total;
}

int64_t FfmpegDecoder::framePosition(const AVFrame* frame) const {
    if (byPacket_)
        return av_rescale((sentPacket_ - delay_) * frameSize_ - startSkip_, outRate_, inRate_);
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return INT64_MIN;
    if (byTable_) {
        const auto it = std::lower_bound(frameTable_.begin(), frameTable_.end(),
                                         std::make_pair(pts, INT64_MIN));
        if (it == frameTable_.end() || it->first != pts) return INT64_MIN;
        return av_rescale(it->second, outRate_, inRate_);
    }
    const AVStream* st = fmt_->streams[stream_];
    return av_rescale_q(pts - basePts_, st->time_base, AVRational{1, outRate_});
}

bool FfmpegDecoder::seekRaw(int64_t frame) {
    const AVStream* st = fmt_->streams[stream_];
    int64_t ts = basePts_ + av_rescale_q(frame, AVRational{1, outRate_}, st->time_base);
    // The start: the first packet, before any the decoder needs to warm up on.
    if (frame <= 0 && !packetPts_.empty() && packetPts_.front() != AV_NOPTS_VALUE)
        ts = std::min(ts, packetPts_.front());
    if (frame <= 0) resetCodec();
    if (byPacket_ && !packetPos_.empty()) {
        // The byte index: straight to the packet, counting packets from there.
        const int64_t k = std::clamp<int64_t>((av_rescale(frame, inRate_, outRate_) + startSkip_) /
                                                  std::max(frameSize_, 1),
                                              0, int64_t(packetPos_.size()) - 1);
        if (packetPos_[size_t(k)] < 0 ||
            av_seek_frame(fmt_, stream_, packetPos_[size_t(k)], AVSEEK_FLAG_BYTE) < 0)
            return false;
        packetCounter_ = k;
    } else if (avformat_seek_file(fmt_, stream_, INT64_MIN, ts, ts, 0) < 0 &&
               av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    skipFirstFrame_ = frame > 0 && !byPacket_ && !pcm_;
    avcodec_flush_buffers(codec_);
    swr_init(swr_);
    pending_.clear();
    pendingOffset_ = 0;
    pendingPos_ = INT64_MIN; // set by the first decoded frame
    flushing_ = false;
    atEnd_ = false;
    return true;
}

// From the very start the decoder must be as fresh as when the file was
// opened: a flush keeps overlap state that the first frame would mix in.
void FfmpegDecoder::resetCodec() {
    const AVCodec* codec = codec_->codec;
    AVCodecContext* fresh = avcodec_alloc_context3(codec);
    if (!fresh) return;
    if (avcodec_parameters_to_context(fresh, fmt_->streams[stream_]->codecpar) < 0 ||
        (fresh->thread_count = 1, fresh->flags2 |= codecFlags2_,
         fresh->pkt_timebase = fmt_->streams[stream_]->time_base,
         avcodec_open2(fresh, codec, nullptr) < 0)) {
        avcodec_free_context(&fresh);
        return;
    }
    avcodec_free_context(&codec_);
    codec_ = fresh;
}

bool FfmpegDecoder::seekStart() {
    if (!seekRaw(0)) {
        avio_seek(fmt_->pb, 0, SEEK_SET);
        avformat_flush(fmt_);
        avcodec_flush_buffers(codec_);
        swr_init(swr_);
        pending_.clear();
        pendingOffset_ = 0;
        flushing_ = atEnd_ = false;
    }
    pendingPos_ = INT64_MIN;
    return true;
}

bool FfmpegDecoder::seek(int64_t frame) {
    if (frame < 0) return false;
    if (frame > length_) return false;
    const size_t have = pending_.size() / outChannels_ - pendingOffset_;
    // Table codecs: the first page after a seek can carry wrong timestamps;
    // every later frame re-takes its position from the table.
    const int64_t preRoll = pcm_ ? 0 : byTable_ ? 4 * PreRollFrames : PreRollFrames;
    const bool ahead = pendingPos_ != INT64_MIN && frame >= position_ &&
                       frame - position_ <= preRoll + int64_t(have);
    // Near the end the last page's timestamps are counted back from the
    // trimmed end: such codecs decode from the start instead.
    const bool fromStart = byTable_ && frame + 2 * outRate_ >= length_;
    if (!ahead && !seekRaw(fromStart ? 0 : std::max<int64_t>(0, frame - preRoll))) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Decode up to the target, dropping what comes before it.
        for (;;) {
            const int64_t avail = int64_t(pending_.size() / outChannels_ - pendingOffset_);
            if (pendingPos_ != INT64_MIN && pendingPos_ + avail > frame) break;
            if (pendingPos_ != INT64_MIN && pendingPos_ > frame) break;
            pendingOffset_ += size_t(avail);
            if (pendingPos_ != INT64_MIN) pendingPos_ += avail;
            if (byTable_ && avail > 0) pendingPos_ = INT64_MIN;
            if (!decodeMore()) break;
        }
        if (pendingPos_ != INT64_MIN && pendingPos_ <= frame) break;
        if (frame >= length_ && atEnd_) break;
        // Landed after the target or without timestamps: from the start.
        seekStart();
        if (!decodeMore()) break;
        if (pendingPos_ == INT64_MIN || pendingPos_ > 0) pendingPos_ = 0;
    }
    if (pendingPos_ == INT64_MIN) {
        position_ = length_;
        return frame >= length_;
    }
    const int64_t drop = frame - pendingPos_;
    const int64_t avail = int64_t(pending_.size() / outChannels_ - pendingOffset_);
    if (drop < 0 || drop > avail) {
        position_ = pendingPos_;
        return false;
    }
    pendingOffset_ += size_t(drop);
    pendingPos_ = frame;
    position_ = frame;
    return true;
}

bool FfmpegDecoder::decodeMore() {
    for (;;) {
        const int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            const bool ok = convert(frame_);
            av_frame_unref(frame_);
            if (ok) return true;
            continue;
        }
        if (r == AVERROR_EOF || (r != AVERROR(EAGAIN) && flushing_)) {
            atEnd_ = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) continue; // a damaged frame: go on with the next
        if (flushing_) {
            atEnd_ = true;
            return false;
        }
        if (av_read_frame(fmt_, packet_) < 0) {
            flushing_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            sentPacket_ = packetCounter_++;
            avcodec_send_packet(codec_, packet_);
        }
        av_packet_unref(packet_);
    }
}

bool FfmpegDecoder::convert(AVFrame* frame) {
    const int64_t pos = framePosition(frame);
    if (skipFirstFrame_) {
        skipFirstFrame_ = false;
        return true;
    }
    const size_t avail = pending_.size() / outChannels_ - pendingOffset_;
    if (avail == 0) {
        // Compact, and take the position from the frame after a seek.
        pending_.clear();
        pendingOffset_ = 0;
        if (pendingPos_ == INT64_MIN && pos != INT64_MIN) pendingPos_ = pos;
    }
    const int outMax = swr_get_out_samples(swr_, frame->nb_samples);
    if (outMax <= 0) return false;
    const size_t old = pending_.size();
    pending_.resize(old + size_t(outMax) * outChannels_);
    uint8_t* out = reinterpret_cast<uint8_t*>(pending_.data() + old);
    const int n = swr_convert(swr_, &out, outMax, const_cast<const uint8_t**>(frame->extended_data),
                              frame->nb_samples);
    pending_.resize(old + size_t(std::max(n, 0)) * outChannels_);
    return n > 0;
}

int FfmpegDecoder::read(float* out, int frames) {
    int done = 0;
    while (done < frames && position_ < length_) {
        size_t avail = pending_.size() / outChannels_ - pendingOffset_;
        if (avail == 0) {
            if (atEnd_ || !decodeMore()) break;
            if (pendingPos_ == INT64_MIN) pendingPos_ = position_;
            continue;
        }
        const int n = int(std::min<int64_t>({int64_t(avail), frames - done, length_ - position_}));
        std::memcpy(out + size_t(done) * outChannels_,
                    pending_.data() + pendingOffset_ * outChannels_,
                    sizeof(float) * size_t(n) * outChannels_);
        pendingOffset_ += size_t(n);
        pendingPos_ += n;
        position_ += n;
        done += n;
    }
    return done;
}

} // namespace audio
