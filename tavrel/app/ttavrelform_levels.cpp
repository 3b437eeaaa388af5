// SPDX-License-Identifier: GPL-3.0-or-later
// The level controls beside the list: the left and right level sliders with
// "Linked", the pan slider and the master volume. What a move does to the
// sound is decided in the core (LevelControls); the window moves the sliders
// it shows with its guards set, so that the program's own moves do not act.
#include "tavrel/app/ttavrelform.h"

#include "tavrel/app/cuelistview.h"
#include "tavrel/control/mastervolume.h"
#include "tavrel/playback/levelcontrols.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/listlayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>

void TTavrelForm::connectLevels() {
    connect(levelL_, &QSlider::valueChanged, this, [this](int v) { levelChanged(levelL_, v); });
    connect(levelR_, &QSlider::valueChanged, this, [this](int v) { levelChanged(levelR_, v); });
    connect(pan_, &QSlider::valueChanged, this, &TTavrelForm::Pan1Change);
    connect(master_, &QSlider::valueChanged, this, &TTavrelForm::MVolChange);
    for (QSlider* s : {levelL_, levelR_})
        s->installEventFilter(this);
    wheel_ = std::make_unique<SliderWheel>(QApplication::wheelScrollLines());
}

// The core of the level controls, once playback runs.
void TTavrelForm::startLevels(audio::AudioEngine& engine) {
    levels_ = std::make_unique<LevelControls>(*playback_, *channels_, engine, show_.data());
    masterVolume_ = makeMasterVolume(engine);
    master_->setToolTip(masterVolume_->name());
}

// A level slider moved: its label, and for the operator's moves the linked
// slider and the sound.
void TTavrelForm::levelChanged(QSlider* slider, int value) {
    QLabel* label = slider == levelL_ ? levelValueL_ : levelValueR_;
    label->setText(LevelControls::levelLabel(value, settings_.VolumeCurve == 1));
    if (sliderGuard_) return;
    const bool linked = linked_->isChecked();
    if (!levels_) { // no sound: the sliders still follow each other
        if (linked) (slider == levelL_ ? levelR_ : levelL_)->setValue(value);
        return;
    }
    showLevels(slider == levelL_ ? levels_->RxSlider1Change(value, levelR_->value(), linked)
                                 : levels_->RxSlider2Change(value, levelL_->value(), linked));
}

void TTavrelForm::Pan1Change(int pan) {
    panValue_->setNum(std::abs(pan));
    if (panGuard_ || !levels_) return;
    linked_->setChecked(false);
    showLevels(levels_->Pan1Change(pan, levelL_->value(), levelR_->value()));
}

// The three sliders as the core says, without their handlers acting.
void TTavrelForm::showLevels(const SliderValues& v) {
    const bool guards[] = {sliderGuard_, panGuard_};
    sliderGuard_ = panGuard_ = true;
    levelL_->setValue(v.left);
    levelR_->setValue(v.right);
    pan_->setValue(v.pan);
    panValue_->setNum(std::abs(v.pan));
    sliderGuard_ = guards[0];
    panGuard_ = guards[1];
}

// Alt + Up/Down: the left level slider by 5, and the right one too unless
// they are linked (then it follows by itself). These are the operator's moves.
void TTavrelForm::nudgeLevels(bool up) {
    levelL_->setValue(LevelControls::AltStep(levelL_->value(), up));
    if (!linked_->isChecked()) levelR_->setValue(LevelControls::AltStep(levelR_->value(), up));
}

void TTavrelForm::MVolChange(int value) {
    masterValue_->setNum(value);
    if (masterVolume_) masterVolume_->setPercent(value);
}

// The mouse over a level slider: the wheel in fine steps, the focus while the
// pointer is over it, and the right button saving the levels.
bool TTavrelForm::levelSliderEvent(QSlider* slider, QEvent* e) {
    switch (e->type()) {
    case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent*>(e)->angleDelta().y();
        if (dy != 0) slider->setValue(wheel_->turn(slider->value(), dy > 0));
        return true;
    }
    case QEvent::Enter:
        slider->setFocus();
        return false;
    case QEvent::Leave:
        if (!hotSlideShown && !(playback_ && playback_->st.EditorOpen)) list_->setFocus();
        return false;
    case QEvent::MouseButtonPress:
        return static_cast<QMouseEvent*>(e)->button() == Qt::RightButton;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() != Qt::RightButton) return false;
        if (levels_ && settings_.Runmode != ListLayout::Theatre) {
            const int row =
                playback_->st.ControlCue ? playback_->st.ControlTarget : playback_->st.SelRow;
            if (levels_->SaveVol(show_.file(), levelL_->value(), levelR_->value()) ==
                LevelControls::SaveResult::Saved)
                keepSavedCue(row);
        }
        return true;
    default:
        return false;
    }
}
