// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's keys. The window sees every key before the control that has
// the focus (an application event filter), as a show is run from the
// keyboard whatever was clicked last.
#include "tavrel/app/ttavrelform.h"

#include "common/writelog.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/listlayout.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QSlider>

namespace {

// A key of the numeric keypad as the digit it carries, whether Num Lock is on
// or off (off, the keypad sends the navigation keys): 0-9, 10 for the
// decimal point, 11 for minus, -1 for any other key.
int keypadCode(const QKeyEvent* e) {
    if (!(e->modifiers() & Qt::KeypadModifier)) return -1;
    const int k = e->key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return k - Qt::Key_0;
    switch (k) {
    case Qt::Key_Insert:
        return 0;
    case Qt::Key_End:
        return 1;
    case Qt::Key_Down:
        return 2;
    case Qt::Key_PageDown:
        return 3;
    case Qt::Key_Left:
        return 4;
    case Qt::Key_Clear:
        return 5;
    case Qt::Key_Right:
        return 6;
    case Qt::Key_Home:
        return 7;
    case Qt::Key_Up:
        return 8;
    case Qt::Key_PageUp:
        return 9;
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Delete:
        return 10;
    case Qt::Key_Minus:
        return 11;
    default:
        return -1;
    }
}

} // namespace

bool TTavrelForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == timeGroup_ && hotSlide_) return timeButtonEvent(e);
    if (watched == levelL_ || watched == levelR_)
        return levelSliderEvent(static_cast<QSlider*>(watched), e);
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* key = static_cast<QKeyEvent*>(e);
            if (e->type() == QEvent::KeyPress ? FormKeyDown(key) : FormKeyUp(key)) return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TTavrelForm::isPlayKey(const QKeyEvent* e) const {
    const int k = e->key();
    if (k == Qt::Key_P && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return true;
    if (k == Qt::Key_PageDown && settings_.AddPgDn && !(e->modifiers() & Qt::KeypadModifier))
        return true;
    if (settings_.PlayKey == 32 && settings_.Runmode != ListLayout::NumPad)
        return k == Qt::Key_Space;
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

// Key down. Returns true when the key is consumed. A held key repeats its
// key-down events: the play key fires once until it is released.
bool TTavrelForm::FormKeyDown(QKeyEvent* e) {
    LogAt(2, "Key: " + QString::number(e->key()));
    const int k = e->key();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool alt = e->modifiers() & Qt::AltModifier;
    if (k == Qt::Key_Escape || (k == Qt::Key_T && !ctrl)) {
        if (playback_) playback_->btnStopAllClick();
        return true;
    }
    if (isPlayKey(e)) {
        if (serverRepeat(e)) keyHeld_ = true;
        if (!keyHeld_ && !e->isAutoRepeat()) {
            keyHeld_ = true;
            cueNumberEntry_.clear();
            if (!playback_) return true;
            if (alt)
                playback_->dvdResume();
            else if (goAdmitted(QStringLiteral("play key")))
                playback_->playKey(QStringLiteral("space bar"));
        }
        return true;
    }
    if (k == Qt::Key_End && !(e->modifiers() & Qt::KeypadModifier)) {
        lower();
        return true;
    }
    if (settings_.Runmode == ListLayout::NumPad) return numPadKey(keypadCode(e));
    return operatorKey(e, ctrl, alt);
}

// The keys of every mode but "Num Pad".
bool TTavrelForm::operatorKey(QKeyEvent* e, bool ctrl, bool alt) {
    const int k = e->key();
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        const int key = k - Qt::Key_F1 + 1;
        if (playback_ && show_.TriggerRow()[size_t(key)] >= 0) {
            if (!e->isAutoRepeat()) playback_->PlayFkey(key);
            return true;
        }
        return false;
    }
    if (k == Qt::Key_T && ctrl) {
        settings_.TimerDir = !settings_.TimerDir;
        if (timerDirItem_) timerDirItem_->setChecked(settings_.TimerDir);
        applyPlaybackOptions();
        return true;
    }
    if (alt && (k == Qt::Key_Up || k == Qt::Key_Down)) {
        nudgeLevels(k == Qt::Key_Up);
        return true;
    }
    if (ctrl || alt) return false;
    switch (k) {
    case Qt::Key_Right:
        return true;
    case Qt::Key_A:
        transportClicked(PlaybackView::Button::Pause);
        return true;
    case Qt::Key_D:
        transportClicked(PlaybackView::Button::FadeAll);
        return true;
    case Qt::Key_E:
        transportClicked(PlaybackView::Button::Resume);
        return true;
    case Qt::Key_F:
        transportClicked(PlaybackView::Button::Fade);
        return true;
    case Qt::Key_R:
        transportClicked(PlaybackView::Button::Rewind);
        return true;
    case Qt::Key_S:
        transportClicked(PlaybackView::Button::Stop);
        return true;
    case Qt::Key_Up:
        if (selRow_ > 0) selectRow(selRow_ - 1);
        return true;
    case Qt::Key_Down:
        if (selRow_ < show_.rowCount() - 1) {
            if (playback_)
                playback_->BumpRow(true);
            else
                selectRow(selRow_ + 1);
        }
        return true;
    default:
        return false;
    }
}

bool TTavrelForm::FormKeyUp(QKeyEvent* e) {
    // X11 sends a release before every repeated press: only the real one counts.
    if (e->isAutoRepeat()) return isPlayKey(e);
    keyHeld_ = false;
    if (isPlayKey(e)) lastPlayKeyUp_ = {e->key(), e->timestamp()};
    return e->key() != Qt::Key_Up && e->key() != Qt::Key_Down;
}

// A held key's repeat comes as a release and a press with the same X server
// time. Qt flags the pair only when the press has already been read when the
// release is handled, which a busy program may miss; then the release looks
// real. A press of the same key within a few milliseconds of its release
// cannot come from a finger, so it is taken for a repeat. (Events without a
// time, made by the program itself, are never taken for one.)
bool TTavrelForm::serverRepeat(const QKeyEvent* press) const {
    constexpr quint64 RepeatGapMs = 3;
    return press->timestamp() != 0 && lastPlayKeyUp_.time != 0 &&
           press->key() == lastPlayKeyUp_.key &&
           press->timestamp() - lastPlayKeyUp_.time <= RepeatGapMs;
}

// "Num Pad" mode: the keypad calls cues by number; minus is "Fa&de All".
// Every other key is ignored in this mode.
bool TTavrelForm::numPadKey(int code) {
    if (code >= 0 && code <= 9) {
        if (const int row = cueNumberEntry_.digit(code, show_.rowCount()); row >= 0) selectRow(row);
    } else if (code == 10) {
        cueNumberEntry_.decimalPoint();
    } else if (code == 11) {
        transportClicked(PlaybackView::Button::FadeAll);
    }
    return true;
}
