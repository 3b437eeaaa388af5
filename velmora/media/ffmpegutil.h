// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the media files.
#include <QString>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

inline QString AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// A time stamp in num/den units as microseconds.
inline int64_t AvToUs(int64_t ts, int num, int den) {
    return av_rescale_q(ts, AVRational{num, den}, AVRational{1, AV_TIME_BASE});
}

struct AvFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

// The decoder's next frame (>= 0), AVERROR(EAGAIN) when it needs the next
// packet, AVERROR_EOF when it is drained, another error for a damaged frame.
// While draining (after the end-of-stream marker) a damaged frame is passed
// over: a file cut off mid-frame still reaches its end. A decoder that keeps
// failing while drained counts as drained.
inline int ReceiveFrame(AVCodecContext* codec, AVFrame* frame, bool draining) {
    constexpr int MaxDrainErrors = 256;
    for (int errors = 0;; ++errors) {
        const int rc = avcodec_receive_frame(codec, frame);
        if (rc >= 0 || !draining || rc == AVERROR_EOF) return rc;
        if (rc == AVERROR(EAGAIN) || errors >= MaxDrainErrors) return AVERROR_EOF;
    }
}
