// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/tform3.h"

#include "tavrel/app/screenplacement.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSlider>

namespace {
constexpr int AnimationMs = 500;
constexpr QSize WindowSize(300, 44);
} // namespace

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      JvxSlider1_(new QSlider(Qt::Horizontal, this)), label_(new QLabel(clockText(0), this)),
      animation_(new QPropertyAnimation(this, "geometry", this)) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Hot Slide"));
    JvxSlider1_->setObjectName(QStringLiteral("JvxSlider1"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(JvxSlider1_, 1);
    row->addWidget(label_);
    QFont bold = label_->font();
    bold.setBold(true);
    label_->setFont(bold);
    resize(WindowSize);
    animation_->setDuration(AnimationMs);
    // The opening animation ends here as well, so the flag tells whether this was the closing one.
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        if (hideAtEnd_) hide();
    });
    // This signal also comes when the program sets the value, so open() and reset() block it and
    // write the label themselves.
    connect(JvxSlider1_, &QSlider::valueChanged, this, [this](int v) {
        label_->setText(clockText(v));
        emit moved(v);
    });
    connect(JvxSlider1_, &QSlider::sliderReleased, this,
            [this] { emit released(JvxSlider1_->value()); });
    JvxSlider1_->installEventFilter(this);
}

QString TForm3::clockText(int seconds) {
    // Minutes are not carried into hours: 125 gives "02:05" and 3600 gives "60:00". A negative
    // time shows as "00:00".
    seconds = std::max(seconds, 0);
    return QString::asprintf("%2.2d:%2.2d", seconds / 60, seconds % 60);
}

void TForm3::open(const QPoint& centre, int lengthSeconds, int seconds) {
    const QSignalBlocker quiet(JvxSlider1_);
    JvxSlider1_->setRange(0, std::max(lengthSeconds, 0));
    JvxSlider1_->setValue(seconds);
    // The value is read back because the slider keeps it in its range: 200 seconds in a length of
    // 180 shows "03:00".
    label_->setText(clockText(JvxSlider1_->value()));
    QRect full(QPoint(), WindowSize);
    full.moveCenter(centre);
    // The final place is settled before the start is worked out, so the window grows around the
    // centre it will keep. The start is 30 pixels wide at full height.
    full = keepInside(full, ownerScreenArea(parentWidget()));
    QRect start(QPoint(), QSize(WindowSize.width() / 10, WindowSize.height()));
    start.moveCenter(full.center());
    show();
    raise();
    animate(start, full, false);
}

void TForm3::closeAnimated() {
    if (!isVisible()) return;
    QRect end(QPoint(), QSize(width() / 10, height()));
    end.moveCenter(geometry().center());
    // Starts from the present geometry, so a window closed while still opening shrinks from the
    // size it has reached.
    animate(geometry(), end, true);
}

void TForm3::animate(const QRect& from, const QRect& to, bool hideAtEnd) {
    // stop() does not emit finished, so a closing animation cut short by open() does not hide the
    // window. The flag is changed only after the old run has ended.
    animation_->stop();
    hideAtEnd_ = hideAtEnd;
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->start();
}

void TForm3::reset() {
    const QSignalBlocker quiet(JvxSlider1_);
    JvxSlider1_->setValue(0);
    label_->setText(clockText(0));
}

int TForm3::value() const {
    return JvxSlider1_->value();
}

QString TForm3::timeText() const {
    return label_->text();
}

void TForm3::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    emit entered();
}

void TForm3::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    emit left();
}

bool TForm3::eventFilter(QObject* watched, QEvent* e) {
    // Focus on the slider counts as entering, like the mouse does; the event itself still goes on
    // to the slider.
    if (watched == JvxSlider1_ && e->type() == QEvent::FocusIn) emit entered();
    return QWidget::eventFilter(watched, e);
}
