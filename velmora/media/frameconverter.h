// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QSize>
#include <vector>

struct AVFrame;
struct SwsContext;

// Turns decoded frames into pictures for the surface (QImage RGB32) at a
// given size, with swscale. Reuses the pictures the surface has let go of.
// A frame with transparency is laid over the black stage.
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A null image when the frame cannot be converted.
    QImage convert(const AVFrame* frame, QSize size);

private:
    QImage& freeImage(QSize size);
    static void OverBlack(QImage& image);
    SwsContext* sws_ = nullptr;
    std::vector<QImage> pool_;
};
