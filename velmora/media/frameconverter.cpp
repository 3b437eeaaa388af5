// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/frameconverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

FrameConverter::~FrameConverter() {
    sws_freeContext(sws_);
}

QImage& FrameConverter::freeImage(QSize size) {
    // A picture only the pool still holds can be written again.
    for (QImage& image : pool_)
        if (image.size() == size && image.isDetached()) return image;
    if (pool_.size() >= 4) pool_.erase(pool_.begin());
    pool_.emplace_back(size, QImage::Format_RGB32);
    return pool_.back();
}

QImage FrameConverter::convert(const AVFrame* frame, QSize size) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || size.isEmpty()) return {};
    sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format),
                                size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    if (!sws_) return {};
    QImage& image = freeImage(size);
    if (image.isNull()) return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}
