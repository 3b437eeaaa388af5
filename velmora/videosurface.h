// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <QWidget>

class VideoMediaDisplay;

// The video area of the main window: one widget that paints the display's
// layers in order (text card, picture 1, picture 2, camera, black fader), so
// the layers need no window opacity from the desktop. It repaints when the
// display reports a new picture or a changed layer, and tells the display its
// size.
class VideoSurface : public QWidget {
    Q_OBJECT
public:
    // display may be null: the surface is then plain black.
    explicit VideoSurface(VideoMediaDisplay* display, QWidget* parent = nullptr);
    void setCardFont(const QFont& font) {
        cardFont_ = font;
        update();
    }

signals:
    void doubleClicked(); // on the fader: the window toggles full screen

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void paintPicture(class QPainter& painter, int index, bool add);
    void frameArrived();
    void layersChanged();
    void stampPaint();
    VideoMediaDisplay* display_;
    qint64 stampedKey_ = 0;
    // While pictures flow, a layer change (a fader or cross-fade step) is
    // painted with the next picture, at most LayerDelayMs later, so that
    // pictures never wait behind a paint of their own.
    QElapsedTimer sinceFrame_;
    QTimer layerRepaint_;
    QFont cardFont_;
};
