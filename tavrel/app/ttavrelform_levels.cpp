// The level controls beside the list: the left and right level sliders with
// "Linked", the pan slider and the master volume.
#include "tavrel/app/ttavrelform.h"

#include "tavrel/playback/playbackengine.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

void TTavrelForm::connectLevels() {
    connect(levelL_, &QSlider::valueChanged, this, [this](int v) { levelChanged(levelL_, v); });
    connect(levelR_, &QSlider::valueChanged, this, [this](int v) { levelChanged(levelR_, v); });
}

// A level slider moved (by hand, by a key or by the program): its label, the
// linked slider, and the sound unless the program itself moved it.
void TTavrelForm::levelChanged(QSlider* slider, int value) {
    QLabel* label = slider == levelL_ ? levelValueL_ : levelValueR_;
    label->setNum(settings_.VolumeCurve == 1 ? value - 100 : value);
    if (linked_->isChecked() && !sliderGuard_) {
        QSlider* other = slider == levelL_ ? levelR_ : levelL_;
        if (other->value() != value) other->setValue(value);
    }
    if (!sliderGuard_) NewVol();
}

// The sliders' levels to the current cue.
void TTavrelForm::NewVol() {}
