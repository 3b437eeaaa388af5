// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread of a media session: decode, resample, feed the output.
#include "velmora/media/ffmpegutil.h"
#include "velmora/media/mediasession.h"
#include "velmora/media/sdlaudiooutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

using namespace std::chrono_literals;

namespace {

// swresample set up for the frames of the moment, rebuilt when they change.
class Resampler {
public:
    ~Resampler() { swr_free(&swr_); }

    // Converts one frame to interleaved floats at the output's rate and
    // channel count; returns the frames written into out.
    int convert(const AVFrame* frame, int outRate, int outChannels, std::vector<float>& out) {
        if (!fits(frame) && !setUp(frame, outRate, outChannels)) return 0;
        const int room = swr_get_out_samples(swr_, frame->nb_samples);
        if (room <= 0) return 0;
        out.resize(size_t(room) * size_t(outChannels));
        auto* dest = reinterpret_cast<uint8_t*>(out.data());
        const int n =
            swr_convert(swr_, &dest, room, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        return std::max(0, n);
    }

private:
    bool fits(const AVFrame* f) const {
        return swr_ && f->format == format_ && f->sample_rate == rate_ &&
               f->ch_layout.nb_channels == channels_;
    }
    bool setUp(const AVFrame* f, int outRate, int outChannels) {
        swr_free(&swr_);
        AVChannelLayout in{}, out{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            av_channel_layout_check(&f->ch_layout) == 0)
            av_channel_layout_default(&in, f->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        av_channel_layout_default(&out, outChannels);
        int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, outRate, &in,
                                     AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        if (rc >= 0) rc = swr_init(swr_);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (rc < 0) {
            swr_free(&swr_);
            return false;
        }
        format_ = f->format;
        rate_ = f->sample_rate;
        channels_ = f->ch_layout.nb_channels;
        return true;
    }
    SwrContext* swr_ = nullptr;
    int format_ = -1, rate_ = 0, channels_ = 0;
};

} // namespace

// What the audio thread keeps between packets.
struct MediaSession::AudioState {
    int serial = 0;
    bool eof = false;
    bool devicePaused = true; // the output opens paused
    int64_t lastReportUs = 0;
};

void MediaSession::audioMain() {
    adoptThread();
    AvFramePtr frame(av_frame_alloc());
    if (!frame) return;
    Resampler resampler;
    std::vector<float> samples;
    AudioState a;
    int64_t nextUs = 0;
    while (!stop_) {
        audioHousekeeping(a);
        PacketQueue::Item item;
        if (!audioQueue_.pop(item, 10ms)) continue;
        if (item.serial != a.serial) {
            avcodec_flush_buffers(audioCodec_);
            audio_->flush();
            a.serial = item.serial;
            a.eof = false;
        }
        const bool draining = item.packet == nullptr; // the end of the stream
        int rc = avcodec_send_packet(audioCodec_, item.packet);
        av_packet_free(&item.packet);
        if (!draining && rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) continue;
        while ((rc = ReceiveFrame(audioCodec_, frame.get(), draining)) >= 0) {
            const int rate = std::max(1, frame->sample_rate);
            const int64_t ts = frame->best_effort_timestamp;
            const int64_t at =
                ts == AV_NOPTS_VALUE ? nextUs : AvToUs(ts, audioTbNum_, audioTbDen_) - startUs_;
            nextUs = at + int64_t(frame->nb_samples) * 1000000 / rate;
            const SeekMark mark = seekMark();
            const bool beforeTarget =
                mark.exact && mark.serial == a.serial && nextUs <= mark.targetUs;
            if (!beforeTarget && serial_ == a.serial && !audio_->isOpen()) {
                passSilently(a, at);
            } else if (!beforeTarget && serial_ == a.serial) {
                const int n =
                    resampler.convert(frame.get(), audio_->rate(), audio_->channels(), samples);
                writeSound(a, samples.data(), size_t(n) * size_t(audio_->channels()), at);
            }
            av_frame_unref(frame.get());
            if (stop_ || serial_ != a.serial) break;
        }
        if (rc == AVERROR_EOF && serial_ == a.serial) a.eof = true;
    }
    audio_->setPaused(true);
}

// Puts samples into the output, waiting for room; false when stopped or a
// seek came first.
bool MediaSession::writeSound(AudioState& a, const float* samples, size_t count, int64_t firstUs) {
    size_t done = 0;
    while (done < count) {
        if (stop_ || serial_ != a.serial) return false;
        done += audio_->write(samples + done, count - done, firstUs);
        if (done < count) {
            audioHousekeeping(a);
            std::this_thread::sleep_for(5ms);
        }
    }
    return true;
}

// Without an output the sound is let go when its time comes on the wall
// clock, so that the file still takes its own time.
void MediaSession::passSilently(AudioState& a, int64_t at) {
    while (!stop_ && serial_ == a.serial) {
        audioHousekeeping(a);
        if (!paused_) {
            if (!clock_.isSet()) clock_.set(at);
            const int64_t wait = at - masterNow();
            if (wait <= 0) return;
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(wait, 10000)));
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
}

// Follows pause and resume, reports positions of a file without pictures,
// and marks the end of the sound once the output has played it all.
void MediaSession::audioHousekeeping(AudioState& a) {
    const bool paused = paused_;
    if (paused != a.devicePaused) {
        audio_->setPaused(paused);
        a.devicePaused = paused;
    }
    if (!videoCodec_ && !paused) {
        const int64_t now = MediaClock::nowUs();
        if (now - a.lastReportUs >= 100000) {
            a.lastReportUs = now;
            if ((audio_->clockUs() || clock_.isSet()) && events_.position)
                events_.position(masterNow());
        }
    }
    if (a.eof && !audioDone_ && audio_->queued() == 0) {
        audioDone_ = true;
        checkEnded();
    }
}
