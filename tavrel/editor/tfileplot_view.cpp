// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's picture: the waveform of the frames in view, the markers, and
// zooming and scrolling with the wheel and the keys.
#include "tavrel/editor/tfileplot.h"

#include "tavrel/audio/audioengine.h"

#include <QFontMetrics>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

// ---- The scan ----

int64_t Tfileplot::blockFrames(int64_t length, int64_t columnFrames) {
    const int64_t least = std::max<int64_t>(1, (length + MaxBlocks - 1) / MaxBlocks);
    if (least > 32) return least;
    for (int64_t d = 32; d >= std::max<int64_t>(least, 8); --d)
        if (columnFrames % d == 0) return d;
    return 32;
}

// The file in blocks of a few frames; the whole view's columns are whole
// blocks where the column width allows.
void Tfileplot::startScan() {
    blockFrames_ = blockFrames(length_, wholeFramesPerColumn_);
    const int64_t blocks = std::max<int64_t>(1, (length_ + blockFrames_ - 1) / blockFrames_);
    levels_.clear();
    scan_ = std::make_unique<audio::PeakScan>(int(blocks));
    scan_->start(path_, blockFrames_, rate_);
}

// The highest peaks of the blocks under column x; the scan's blocks one by
// one while it runs, the levels once it is done.
uint32_t Tfileplot::columnPeak(int x) const {
    const int64_t from = viewStart_ + int64_t(x) * framesPerColumn_;
    const int64_t to = from + framesPerColumn_;
    const int64_t first = from / blockFrames_;
    const int64_t end = std::min<int64_t>((to + blockFrames_ - 1) / blockFrames_, scan_->columns());
    if (!levels_.empty()) return levels_.peak(first, end);
    uint32_t best = 0;
    for (int64_t b = first; b < end; ++b)
        best = audio::PeakLevels::higher(best, scan_->peak(int(b)));
    return best;
}

// ---- Drawing ----

void Tfileplot::redraw() {
    takeOpened();
    if (framesPerColumn_ == 0) return;
    if (levels_.empty() && scan_->done() && scan_->readable()) levels_.build(*scan_);
    if (picture_.size() != QSize(PlotWidth, PlotHeight))
        picture_ = QImage(PlotWidth, PlotHeight, QImage::Format_RGB32);
    picture_.fill(Qt::black);
    QPainter p(&picture_);
    const int h = PlotHeight / 2;
    const QColor lime(0, 255, 0);
    for (int i = 0; i < PlotWidth && viewStart_ + i * framesPerColumn_ < length_; ++i) {
        const uint32_t peak = columnPeak(i);
        const int up = int(std::lround((peak & 0xFFFF) / 32768.0 * h));
        const int down = int(std::lround((peak >> 16) / 32768.0 * h));
        if (up > 0) p.fillRect(i, h - up + 1, 1, up, lime);
        if (down > 0) p.fillRect(i, h + 2, 1, down, lime);
    }
    drawMarker(p, plotStart_, Qt::cyan, 12);
    drawMarker(p, plotEnd_, Qt::yellow, 24);
    if (engine_ && source_) drawMarker(p, engine_->position(source_), Qt::white, 0);
    p.end();
    box_->update();
}

// A marker in view: its line at the column of its frame and its time beside
// it, on the left of the line where the right has no room for it.
void Tfileplot::drawMarker(QPainter& p, int64_t position, const QColor& colour, int labelY) {
    if (position < viewStart_) return;
    const int64_t column = (position - viewStart_) / framesPerColumn_;
    // The end of the file stands on the last column when it closes the view.
    if (column > PlotWidth || (column == PlotWidth && position != length_)) return;
    const int x = int(std::min<int64_t>(column, PlotWidth - 1));
    p.setPen(colour);
    p.drawLine(x, 0, x, PlotHeight - 1);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    const QString text = timeText(position);
    const int width = QFontMetrics(bold).horizontalAdvance(text);
    const int textX = x + 2 + width > PlotWidth ? x - 2 - width : x + 2;
    p.drawText(QRect(textX, labelY, width + 2, 14), Qt::AlignLeft | Qt::AlignTop, text);
}

QString Tfileplot::secondsText(int64_t frames, int rate) {
    const double seconds = double(frames) / rate;
    QString text;
    for (int decimals = 2; decimals <= 6; ++decimals) {
        text = QString::asprintf("%4.*f", decimals, seconds);
        if (std::llround(text.toDouble() * rate) == frames) break;
    }
    return text;
}

QString Tfileplot::timeText(int64_t frames) const {
    return secondsText(frames, rate_);
}

// ---- Zoom and scroll ----

int Tfileplot::maxZoom() const {
    int z = 0;
    while ((wholeFramesPerColumn_ >> (z + 1)) >= 1)
        ++z;
    return z;
}

void Tfileplot::setZoom(int zoom, int64_t frame, int x) {
    if (!showing()) return;
    zoom_ = std::clamp(zoom, 0, maxZoom());
    framesPerColumn_ = std::max<int64_t>(1, wholeFramesPerColumn_ >> zoom_);
    setViewStart(frame - int64_t(x) * framesPerColumn_);
}

void Tfileplot::setViewStart(int64_t frame) {
    const int64_t last = std::max<int64_t>(0, length_ - int64_t(PlotWidth) * framesPerColumn_);
    viewStart_ = zoom_ == 0 ? 0 : std::clamp<int64_t>(frame, 0, last);
    showView();
}

// The window's title tells the zoom and the part of the file in view.
void Tfileplot::showView() {
    if (zoom_ == 0) {
        setWindowTitle(QStringLiteral("Plot"));
    } else {
        const int64_t end = std::min(viewStart_ + int64_t(PlotWidth) * framesPerColumn_, length_);
        setWindowTitle(QStringLiteral("Plot - zoom %1x: %2 to %3 s")
                           .arg(int64_t(1) << zoom_)
                           .arg(timeText(viewStart_), timeText(end)));
    }
    redraw();
}

void Tfileplot::zoomAt(int steps, int64_t frame, int x) {
    setZoom(zoom_ + steps, frame, std::clamp(x, 0, PlotWidth - 1));
}

void Tfileplot::zoomIn() {
    zoomAboutMarker(1);
}

void Tfileplot::zoomOut() {
    zoomAboutMarker(-1);
}

// About the marker set last while it is in view, else about the middle.
void Tfileplot::zoomAboutMarker(int steps) {
    if (!showing()) return;
    const int64_t marker = lastMarker_ == 2 ? plotEnd_ : plotStart_;
    const int64_t column = (marker - viewStart_) / framesPerColumn_;
    if (marker >= viewStart_ && column < PlotWidth)
        zoomAt(steps, marker, int(column));
    else
        zoomAt(steps, viewStart_ + int64_t(PlotWidth / 2) * framesPerColumn_, PlotWidth / 2);
}

void Tfileplot::showWhole() {
    setZoom(0, 0, 0);
}

void Tfileplot::scrollBy(int64_t frames) {
    if (showing()) setViewStart(viewStart_ + frames);
}

// A marker moved by a nudge stays in sight.
void Tfileplot::keepInView(int64_t frame) {
    const int64_t span = int64_t(PlotWidth) * framesPerColumn_;
    if (frame < viewStart_)
        setViewStart(frame);
    else if (frame >= viewStart_ + span)
        setViewStart(frame - span + framesPerColumn_);
}

// The wheel zooms about the frame under the pointer; with Shift, or turned
// sideways, it scrolls an eighth of the view a notch.
void Tfileplot::wheel(QWheelEvent* e) {
    e->accept();
    if (!showing()) return;
    const bool sideways = e->angleDelta().x() != 0 || (e->modifiers() & Qt::ShiftModifier);
    int& turn = sideways ? scrollTurn_ : zoomTurn_;
    turn += sideways && e->angleDelta().x() != 0 ? e->angleDelta().x() : e->angleDelta().y();
    const int notches = turn / QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0) return;
    turn -= notches * QWheelEvent::DefaultDeltasPerStep;
    const int x = std::clamp(int(e->position().x()), 0, PlotWidth - 1);
    if (sideways)
        scrollBy(-notches * int64_t(PlotWidth / 8) * framesPerColumn_);
    else
        zoomAt(notches, viewStart_ + int64_t(x) * framesPerColumn_, x);
}

void Tfileplot::buildZoomKeys() {
    const auto key = [this](QKeySequence k, auto fn) {
        auto* s = new QShortcut(k, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, fn);
    };
    for (const QKeySequence& in : {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                                   QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)})
        key(in, [this] { zoomIn(); });
    for (const QKeySequence& out :
         {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)})
        key(out, [this] { zoomOut(); });
    key(QKeySequence(Qt::Key_0), [this] { showWhole(); });
    const auto view = [this] { return int64_t(PlotWidth) * framesPerColumn_; };
    key(QKeySequence(Qt::Key_Left), [this, view] { scrollBy(-view() / 8); });
    key(QKeySequence(Qt::Key_Right), [this, view] { scrollBy(view() / 8); });
    key(QKeySequence(Qt::Key_PageUp), [this, view] { scrollBy(-view()); });
    key(QKeySequence(Qt::Key_PageDown), [this, view] { scrollBy(view()); });
    key(QKeySequence(Qt::Key_Home), [this] { scrollBy(-length_); });
    key(QKeySequence(Qt::Key_End), [this] { scrollBy(length_); });
}
