// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/videofilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

QString ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

VideoFilter::~VideoFilter() {
    reset();
}

// The graph owns both end filters, so they are only forgotten here. Frames still held inside the
// chain go with it, which is why the video thread calls this after a seek.
void VideoFilter::reset() {
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    width_ = height_ = 0;
    format_ = -1;
}

bool VideoFilter::fits(const AVFrame* frame) const {
    return graph_ && frame->width == width_ && frame->height == height_ && frame->format == format_;
}

bool VideoFilter::build(const AVFrame* frame, int timeBaseNum, int timeBaseDen,
                        const QString& chain, QString* error) {
    reset();
    graph_ = avfilter_graph_alloc();
    if (!graph_) return false;
    // The filters get no worker threads of their own.
    graph_->nb_threads = 1;
    // An unknown aspect, given as 0, counts as square pixels.
    const AVRational sar =
        frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    // A 1920x1080 frame of format 0 with time base 1/90000 gives
    // "video_size=1920x1080:pix_fmt=0:time_base=1/90000:pixel_aspect=1/1".
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:"
                                           "pixel_aspect=%6/%7")
                                .arg(frame->width)
                                .arg(frame->height)
                                .arg(frame->format)
                                .arg(timeBaseNum)
                                .arg(std::max(1, timeBaseDen))
                                .arg(sar.num)
                                .arg(sar.den)
                                .toUtf8();
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                          args.constData(), nullptr, graph_);
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                          nullptr, nullptr, graph_);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (rc >= 0 && outputs && inputs) {
        // The names are seen from outside the chain: the source's output feeds the chain's open
        // input "in", and its open output "out" feeds the sink. The lists free their names, hence
        // the copies.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        // The "null" filter passes frames unchanged, so an empty chain still works as a graph;
        // filterFrame() falls back to it when a chain is refused.
        const QByteArray text = chain.trimmed().isEmpty() ? "null" : chain.trimmed().toUtf8();
        rc = avfilter_graph_parse_ptr(graph_, text.constData(), &inputs, &outputs, nullptr);
    } else if (rc >= 0) {
        rc = AVERROR(ENOMEM);
    }
    // Parsing may use up or replace the lists; whatever is left is freed here on success and
    // failure alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc >= 0) rc = avfilter_graph_config(graph_, nullptr);
    if (rc < 0) {
        if (error) *error = ErrorText(rc);
        // A half-built graph must not stay, since push(), pull() and command() test only graph_.
        reset();
        return false;
    }
    // Recorded only on success, for fits() to compare later frames with.
    width_ = frame->width;
    height_ = frame->height;
    format_ = frame->format;
    return true;
}

bool VideoFilter::push(AVFrame* frame) {
    // KEEP_REF leaves the caller its own reference; presentVideo() still needs the source frame
    // afterwards to keep it for refreshes.
    return graph_ && av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

bool VideoFilter::pull(AVFrame* out) {
    // One pushed frame may give no result or several, so callers pull until false, which also
    // covers errors.
    return graph_ && av_buffersink_get_frame(sink_, out) >= 0;
}

bool VideoFilter::command(const QString& target, const QString& command, const QString& argument,
                          QString* error) {
    if (!graph_) return false;
    char response[256] = {};
    const int rc = avfilter_graph_send_command(
        graph_, target.toUtf8().constData(), command.toUtf8().constData(),
        argument.toUtf8().constData(), response, sizeof response, 0);
    if (rc < 0 && error) *error = ErrorText(rc);
    return rc >= 0;
}
