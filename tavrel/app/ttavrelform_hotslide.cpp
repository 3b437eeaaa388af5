// SPDX-License-Identifier: GPL-3.0-or-later
// The hot slide: resting the pointer on the time display (or clicking it
// while the last fired cue plays or is stopped) opens a slider for moving
// within that cue; letting go of the slider moves the cue there.
#include "tavrel/app/ttavrelform.h"

#include "tavrel/app/cuelistview.h"
#include "tavrel/app/tform3.h"
#include "tavrel/playback/playbackengine.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>

namespace {
const QString HotSlideTimer = QStringLiteral("hotslide");
constexpr int HotSlideMs = 500;
} // namespace

void TTavrelForm::buildHotSlide() {
    hotSlide_ = new TForm3(this);
    timeGroup_->installEventFilter(this);
    timers_.add(HotSlideTimer, HotSlideMs, true, [this] { hotSlideTimer(); });
    connect(hotSlide_, &TForm3::moved, this,
            [this](int) { countdown_->setText(hotSlide_->timeText()); });
    connect(hotSlide_, &TForm3::released, this, [this](int seconds) {
        if (playback_) playback_->hotSlideSeek(seconds);
    });
    connect(hotSlide_, &TForm3::entered, this, [this] { timers_.stop(HotSlideTimer); });
    connect(hotSlide_, &TForm3::left, this, [this] { timers_.start(HotSlideTimer); });
}

// The pointer over the time display.
bool TTavrelForm::timeButtonEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::Enter:
        hotSlidePending_ = true;
        timers_.start(HotSlideTimer);
        break;
    case QEvent::Leave:
        hotSlidePending_ = false;
        if (!hotSlide_->isVisible()) timers_.stop(HotSlideTimer);
        break;
    case QEvent::MouseButtonRelease:
        if (playback_ && playback_->hotSlideAllowed()) openHotSlide();
        break;
    default:
        break;
    }
    return false;
}

// The timer: opens the window after the pointer rested on the time display,
// or closes it after the pointer left it.
void TTavrelForm::hotSlideTimer() {
    if (hotSlide_->isVisible()) {
        hotSlide_->closeAnimated();
        activateWindow();
        list_->setFocus();
    } else if (hotSlidePending_) {
        openHotSlide();
    }
}

void TTavrelForm::openHotSlide() {
    timers_.stop(HotSlideTimer);
    if (!playback_ || hotSlide_->isVisible()) return;
    const int length = playback_->hotSlideLength();
    if (length < 0) return;
    hotSlideShown = true; // the main window's next activation is the return from it
    const QPoint centre = timeGroup_->mapToGlobal(timeGroup_->rect().center());
    hotSlide_->open(centre, length, std::max(playback_->hotSlidePosition(), 0));
}
