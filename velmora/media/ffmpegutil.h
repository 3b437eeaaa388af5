// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the media files.
#include <QString>
#include <memory>

extern "C" {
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
