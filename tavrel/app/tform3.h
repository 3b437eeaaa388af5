// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

class QLabel;
class QSlider;
class QPropertyAnimation;

// The hot-slide window: a small stay-on-top window with one slider and a time
// label, for moving within the cue that plays. It opens centred over a point
// with a short animation and reports the slider; the main window decides what
// the slider's moves do and when the window closes.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // Opens centred over `centre` (global coordinates), moved inside the
    // owner's screen where it would hang off, with the slider at `seconds` of
    // `lengthSeconds`.
    void open(const QPoint& centre, int lengthSeconds, int seconds);
    // Closes with the reverse animation.
    void closeAnimated();
    // Back to 0 and "00:00".
    void reset();
    int value() const;
    QSlider* slider() const { return JvxSlider1_; }
    QString timeText() const;

    static QString clockText(int seconds); // "%2.2d:%2.2d"

signals:
    void moved(int seconds);    // the slider moved: the time to show
    void released(int seconds); // the slider was let go: move the cue there
    void entered();             // the pointer is over the window (or its slider took the focus)
    void left();                // the pointer left the window

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void animate(const QRect& from, const QRect& to, bool hideAtEnd);

    QSlider* JvxSlider1_;
    QLabel* label_;
    QPropertyAnimation* animation_;
    bool hideAtEnd_ = false;
};
