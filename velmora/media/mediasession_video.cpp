// SPDX-License-Identifier: GPL-3.0-or-later
// The video thread of a media session: decode, filter, convert, show on time.
#include "velmora/media/ffmpegutil.h"
#include "velmora/media/frameconverter.h"
#include "velmora/media/framefit.h"
#include "velmora/media/mediasession.h"
#include "velmora/media/videofilter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace std::chrono_literals;

// What the video thread keeps between frames.
struct MediaSession::VideoState {
    VideoFilter filter;
    FrameConverter converter;
    AvFramePtr shown{av_frame_alloc()};    // the source frame on screen, for refreshes
    AvFramePtr filtered{av_frame_alloc()}; // a filter result
    int serial = 0;
    bool showNext = false; // show the next frame at once (paused open, seek while paused)
    bool anyShown = false; // a picture of this file is on screen
    bool eof = false;
    int64_t lastPts = 0;
    int64_t shownAtUs = 0;               // wall time of the last picture shown
    std::vector<FilterCommand> commands; // sent to every new chain
};

void MediaSession::videoMain() {
    adoptThread();
    VideoState v;
    v.commands = options_.commands;
    v.showNext = paused_;
    AvFramePtr frame(av_frame_alloc());
    if (!frame || !v.shown || !v.filtered) return;
    while (!stop_) {
        idleVideo(v);
        PacketQueue::Item item;
        if (!videoQueue_.pop(item, 10ms)) continue;
        if (item.serial != v.serial) {
            avcodec_flush_buffers(videoCodec_);
            v.filter.reset();
            v.serial = item.serial;
            v.eof = false;
            v.showNext = paused_;
        }
        const bool draining = item.packet == nullptr; // the end of the stream
        int rc = avcodec_send_packet(videoCodec_, item.packet);
        av_packet_free(&item.packet);
        if (!draining && rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            continue; // a damaged packet
        decodeVideo(v, frame.get(), draining);
    }
}

void MediaSession::decodeVideo(VideoState& v, AVFrame* frame, bool draining) {
    int rc;
    while ((rc = ReceiveFrame(videoCodec_, frame, draining)) >= 0) {
        if (!stop_ && serial_ == v.serial) {
            const int64_t ts = frame->best_effort_timestamp;
            const int64_t pts = ts == AV_NOPTS_VALUE
                                    ? v.lastPts + frameUs_
                                    : AvToUs(ts, videoTbNum_, videoTbDen_) - startUs_;
            presentVideo(v, frame, pts);
        }
        av_frame_unref(frame);
    }
    if (rc == AVERROR_EOF && !v.eof && serial_ == v.serial) {
        v.eof = true;
        if (picture_) return;
        // The last frame stays for its own duration before the end.
        if (!options_.freeRun && v.anyShown) waitUntilDue(v, v.lastPts + frameUs_);
        if (serial_ == v.serial && !stop_) {
            videoDone_ = true;
            checkEnded();
        }
    }
}

void MediaSession::presentVideo(VideoState& v, AVFrame* source, int64_t pts) {
    if (picture_ && v.anyShown) return; // an animation shows its first picture only
    const SeekMark mark = seekMark();
    if (mark.exact && mark.serial == v.serial && pts + frameUs_ <= mark.targetUs) return;
    if (!filterFrame(v, source, v.filtered.get())) return;
    const bool atOnce = picture_ || options_.freeRun || v.showNext;
    if (!atOnce && clock_.isSet()) {
        // Too late to be seen: drop it rather than drift, but never leave
        // the picture standing when decoding cannot keep up. A camera's own
        // clock sets the pace instead: its late frame restarts ours.
        const int64_t late = masterNow() - pts;
        const bool tooLate = late > std::max<int64_t>(frameUs_, 40000) && v.anyShown &&
                             MediaClock::nowUs() - v.shownAtUs < 250000;
        if (tooLate && options_.live) {
            clock_.set(pts);
        } else if (tooLate) {
            av_frame_unref(v.filtered.get());
            while (v.filter.pull(v.filtered.get()))
                av_frame_unref(v.filtered.get());
            v.lastPts = pts;
            return;
        }
    }
    while (true) {
        if (!atOnce && !clock_.isSet()) clock_.set(pts);
        // Converted before its time comes, so that the picture goes out on
        // time whatever the conversion costs.
        const QImage picture = convertPicture(v, v.filtered.get());
        if (atOnce || waitUntilDue(v, pts)) {
            if (v.showNext) clock_.set(pts);
            v.showNext = false;
            publishPicture(v, picture);
            v.shownAtUs = MediaClock::nowUs();
            v.lastPts = pts;
            av_frame_unref(v.shown.get());
            av_frame_ref(v.shown.get(), source);
            if (!picture_ && events_.position) events_.position(pts);
        }
        av_frame_unref(v.filtered.get());
        if (stop_ || serial_ != v.serial || !v.filter.pull(v.filtered.get())) break;
    }
}

// Waits until the frame at pts is due on the master clock. Paused, a step
// shows it at once. False when stopped or a seek came.
bool MediaSession::waitUntilDue(VideoState& v, int64_t pts) {
    while (!stop_ && serial_ == v.serial) {
        if (paused_) {
            if (steps_ > 0) {
                --steps_;
                clock_.set(pts);
                return true;
            }
            if (refresh_) refreshPicture(v);
        } else {
            const int64_t wait = pts - masterNow();
            if (wait <= 0) return true;
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::microseconds(std::min<int64_t>(wait, 10000)));
            continue;
        }
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, 10ms);
    }
    return false;
}

void MediaSession::showPicture(VideoState& v, AVFrame* filtered) {
    publishPicture(v, convertPicture(v, filtered));
}

void MediaSession::publishPicture(VideoState& v, const QImage& picture) {
    if (picture.isNull()) return;
    v.anyShown = true;
    if (events_.frame) events_.frame(picture);
}

// The frame scaled to the drawing size by the aspect rule, as a picture.
QImage MediaSession::convertPicture(VideoState& v, AVFrame* filtered) {
    QSize drawing;
    double ratio;
    {
        std::lock_guard lock(mutex_);
        drawing = drawingSize_;
        ratio = aspectRatio_;
    }
    const AVRational sar = filtered->sample_aspect_ratio;
    const double pixelAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    const QSize size =
        FitFrameSize(QSize(filtered->width, filtered->height), pixelAspect, drawing, ratio);
    return v.converter.convert(filtered, size);
}

// Runs the source frame through the filter chain (built for it on first use
// or when the frames change); the first result is left in out.
bool MediaSession::filterFrame(VideoState& v, AVFrame* source, AVFrame* out) {
    if (!v.filter.fits(source)) {
        QString error;
        const AVRational tb{videoTbNum_, videoTbDen_};
        if (!v.filter.build(source, tb.num, tb.den, options_.filterChain, &error)) {
            log(QStringLiteral("Filter chain \"%1\" refused: %2").arg(options_.filterChain, error));
            if (!v.filter.build(source, tb.num, tb.den, QString(), &error)) return false;
        }
        for (const FilterCommand& c : v.commands)
            v.filter.command(c.filter, c.command, c.argument, nullptr);
    }
    return v.filter.push(source) && v.filter.pull(out);
}

// Sends the filter commands that came from the player to the running chain
// and keeps them for the chains built later.
void MediaSession::applyCommands(VideoState& v) {
    std::vector<FilterCommand> commands;
    {
        std::lock_guard lock(mutex_);
        commands.swap(newCommands_);
    }
    for (const FilterCommand& c : commands) {
        QString error;
        if (v.filter.isBuilt() && !v.filter.command(c.filter, c.command, c.argument, &error))
            log(QStringLiteral("Filter command %1 %2 %3: %4")
                    .arg(c.filter, c.command, c.argument, error));
        std::erase_if(v.commands, [&](const FilterCommand& o) {
            return o.filter == c.filter && o.command == c.command;
        });
        v.commands.push_back(c);
    }
}

// Between packets: new filter commands, and a fresh picture of the frame on
// screen when the view or the filters changed while nothing moves.
void MediaSession::idleVideo(VideoState& v) {
    applyCommands(v);
    if (refresh_ && (paused_ || picture_ || v.eof)) refreshPicture(v);
}

// Shows the frame on screen again through the chain as it is now.
void MediaSession::refreshPicture(VideoState& v) {
    refresh_ = false;
    applyCommands(v);
    if (!v.anyShown || !v.shown->data[0]) return;
    AvFramePtr copy(av_frame_clone(v.shown.get()));
    AvFramePtr out(av_frame_alloc());
    if (!copy || !out || !filterFrame(v, copy.get(), out.get())) return;
    do {
        showPicture(v, out.get());
        av_frame_unref(out.get());
    } while (v.filter.pull(out.get()));
}
