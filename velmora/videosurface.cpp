// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/videosurface.h"

#include "velmora/display/videomediadisplay.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <time.h>

namespace {
constexpr int LayerDelayMs = 30;

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

VideoSurface::VideoSurface(VideoMediaDisplay* display, QWidget* parent)
    : QWidget(parent), display_(display) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    layerRepaint_.setSingleShot(true);
    layerRepaint_.setInterval(LayerDelayMs);
    connect(&layerRepaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    if (!display_) return;
    connect(display_, &VideoMediaDisplay::frameChanged, this, &VideoSurface::frameArrived);
    connect(display_, &VideoMediaDisplay::changed, this, &VideoSurface::layersChanged);
}

void VideoSurface::frameArrived() {
    sinceFrame_.start();
    layerRepaint_.stop();
    update();
}

void VideoSurface::layersChanged() {
    const bool flowing = sinceFrame_.isValid() && sinceFrame_.elapsed() < 2 * LayerDelayMs;
    if (!flowing)
        update();
    else if (!layerRepaint_.isActive())
        layerRepaint_.start();
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (display_) display_->setVideoArea(size());
}

void VideoSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

// One picture window: its back colour, and the media player's picture (already
// fitted to the window) in the middle. add: the window's light is added to
// what lies below, so the two windows of a cross-fade mix by their opacities
// without a dip in the middle.
void VideoSurface::paintPicture(QPainter& painter, int index, bool add) {
    const DisplayLayers& l = display_->layers();
    const QRect rect = l.pictureRect[index];
    if (l.pictureOpacity[index] <= 0 || rect.isEmpty()) return;
    painter.save();
    painter.setClipRect(rect);
    painter.setOpacity(l.pictureOpacity[index] / 255.0);
    if (add) painter.setCompositionMode(QPainter::CompositionMode_Plus);
    QRegion bars(rect); // around the picture: the back colour
    if (MediaPlayer* p = display_->mediaPlayer(index)) {
        const QImage frame = p->currentFrame();
        if (!frame.isNull()) {
            QRect at(QPoint(0, 0), frame.size());
            at.moveCenter(rect.center());
            painter.drawImage(at, frame);
            bars -= at;
        }
    }
    // Black is see-through in a picture window: what lies below (the text
    // card) shows there.
    if (l.background != QColor(Qt::black))
        for (const QRect& bar : bars)
            painter.fillRect(bar, l.background);
    painter.restore();
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!display_) return;
    const DisplayLayers& l = display_->layers();
    if (l.cardVisible) { // on the panel, under everything else
        painter.setPen(l.cardColour);
        painter.setFont(cardFont_);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, l.cardText);
    }
    const bool both = l.pictureOpacity[0] > 0 && l.pictureOpacity[1] > 0;
    paintPicture(painter, 0, false);
    paintPicture(painter, 1, both && l.pictureOpacity[0] + l.pictureOpacity[1] <= 255);
    if (l.cameraVisible && !l.cameraRect.isEmpty()) {
        painter.fillRect(l.cameraRect, Qt::black);
        if (MediaPlayer* camera = display_->mediaPlayer(2)) {
            const QImage frame = camera->currentFrame();
            QRect at(QPoint(0, 0), frame.size());
            at.moveCenter(l.cameraRect.center());
            if (!frame.isNull()) painter.drawImage(at, frame);
        }
    }
    if (l.faderVisible && l.faderOpacity > 0) {
        QColor black(Qt::black);
        black.setAlpha(l.faderOpacity);
        painter.fillRect(rect(), black);
    }
    stampPaint();
}

// For the benchmarks that time a picture across both programs: with
// TAVREL_PAINT_STAMPS naming a file, every paint that shows a new picture
// through a fader that is not black appends the monotonic clock (ns) to it.
void VideoSurface::stampPaint() {
    static const QString stamps = qEnvironmentVariable("TAVREL_PAINT_STAMPS");
    if (stamps.isEmpty()) return;
    const DisplayLayers& l = display_->layers();
    if (l.faderVisible && l.faderOpacity >= 255) return;
    qint64 key = 0;
    for (int i = 0; i < 2; ++i)
        if (MediaPlayer* p = display_->mediaPlayer(i); p && l.pictureOpacity[i] > 0)
            key ^= p->currentFrame().cacheKey();
    if (key == 0 || key == stampedKey_) return;
    stampedKey_ = key;
    QFile out(stamps);
    if (out.open(QIODevice::Append)) out.write(QByteArray::number(monotonicNs()) + "\n");
}
