// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/frameconverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

// Scales decoded frames into RGB32 pictures through one swscale context, kept between calls and
// freed here. Each conversion takes a picture from a small pool, writes the pixels in place, lays
// formats with alpha over black and returns a QImage sharing the pool's memory.
FrameConverter::~FrameConverter() {
    sws_freeContext(sws_);
}

QImage& FrameConverter::freeImage(QSize size) {
    // A picture only the pool still holds can be written again.
    for (QImage& image : pool_)
        if (image.size() == size && image.isDetached()) return image;
    // Whoever still shows the dropped picture keeps its pixels, since QImage counts its
    // references; the pool holds four pictures at most.
    if (pool_.size() >= 4) pool_.erase(pool_.begin());
    pool_.emplace_back(size, QImage::Format_RGB32);
    return pool_.back();
}

QImage FrameConverter::convert(const AVFrame* frame, QSize size) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || size.isEmpty()) return {};
    sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format),
                                size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    // On failure sws_getCachedContext has already freed the old context, so the null stored here
    // makes the next call start afresh.
    if (!sws_) return {};
    QImage& image = freeImage(size);
    if (image.isNull()) return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (format && (format->flags & AV_PIX_FMT_FLAG_ALPHA)) OverBlack(image);
    return image;
}

// The stage beneath a picture is black: each pixel keeps its colour in the
// share its alpha gives it, and the picture becomes opaque.
void FrameConverter::OverBlack(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 255) continue;
            // Adding 127 rounds to the nearest value: red 200 at alpha 128 gives 25727 / 255 =
            // 100. Alpha 0 gives black.
            line[x] = qRgb((qRed(p) * a + 127) / 255, (qGreen(p) * a + 127) / 255,
                           (qBlue(p) * a + 127) / 255);
        }
    }
}
