// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor's audition: "&Test" and "&Stop", the two meters, the level,
// equaliser and reverb controls heard at once, the output device lists and
// "Same".
#include "common/delay.h"
#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/editor/ledmeter.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/editoraudition.h"
#include "tavrel/playback/levelcontrols.h"
#include "tavrel/playback/playbackengine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>

namespace {

// The mouse wheel over the two end sliders moves them by the wheel step.
class EndSliderWheel : public QObject {
public:
    EndSliderWheel(QObject* parent, std::initializer_list<QSlider*> sliders)
        : QObject(parent), wheel_(QApplication::wheelScrollLines()) {
        for (QSlider* s : sliders)
            s->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Wheel) return false;
        auto* slider = static_cast<QSlider*>(watched);
        const int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
        if (delta != 0) slider->setValue(wheel_.turn(slider->value(), delta > 0));
        return true;
    }

private:
    SliderWheel wheel_;
};

// Speakers a card needs for each stereo box (All, Front, Center, Rear, 7.1
// Rear) and each single speaker (the mono boxes) to be offered.
constexpr std::array<int, 5> StereoNeeds = {0, 2, 4, 6, 8};
constexpr std::array<int, 8> MonoNeeds = {0, 0, 3, 4, 5, 6, 7, 8};

void captionColour(QPushButton* b, const QString& colour) {
    b->setStyleSheet(colour.isEmpty() ? QString() : "color: " + colour + ';');
}

} // namespace

QWidget* Tcuefileform::buildMeters() {
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 12, 0, 12);
    h->setSpacing(3);
    for (int i = 0; i < 2; ++i) {
        meters_[size_t(i)] = new LedMeter;
        meters_[size_t(i)]->setObjectName(i == 0 ? QStringLiteral("Led1") : QStringLiteral("Led2"));
        h->addWidget(meters_[size_t(i)]);
    }
    meterTimer_ = new QTimer(this);
    meterTimer_->setObjectName(QStringLiteral("meterTimer"));
    meterTimer_->setInterval(EditorAudition::MeterPeriodMs);
    return box;
}

EditorAudition* Tcuefileform::audition() {
    PlaybackEngine* pb = main_ ? main_->playback() : nullptr;
    if (!pb || !main_->channelSetup() || !main_->audioEngine()) return nullptr;
    if (!audition_)
        audition_ = std::make_unique<EditorAudition>(*pb, *main_->channelSetup(),
                                                     *main_->audioEngine(), main_->timers());
    return audition_.get();
}

void Tcuefileform::connectAudition() {
    connect(btnTest_, &QPushButton::clicked, this, &Tcuefileform::btnTestClick);
    connect(btnStop_, &QPushButton::clicked, this, &Tcuefileform::btnStopClick);
    connect(btnSame_, &QPushButton::clicked, this, &Tcuefileform::SameClick);
    connect(meterTimer_, &QTimer::timeout, this, &Tcuefileform::meterTick);
    // After the "Linked" rule has moved the other slider of the pair.
    for (int i = 0; i < 4; ++i)
        connect(levels_[size_t(i)], &QSlider::valueChanged, this, [this, i] {
            if (!filling_) applyLevels(i / 2);
        });
    for (int band = 1; band <= 5; ++band)
        connect(eq_[size_t(band - 1)], &QSlider::valueChanged, this, [this, band](int gain) {
            if (filling_ || !audition()) return;
            audition()->setEq(band, gain);
        });
    connect(reverbMix_, &QSlider::valueChanged, this, [this](int value) {
        if (!filling_ && audition()) audition()->setReverbMix(value);
    });
    connect(reverbTime_, &QSlider::valueChanged, this, [this](int value) {
        if (!filling_ && audition()) audition()->setReverbTime(value);
    });
    connect(cardPick_, &QComboBox::activated, this, &Tcuefileform::cardChosen);
    connect(monoCardPick_, &QComboBox::activated, this, [this](int index) {
        cardPick_->setCurrentIndex(index);
        cardChosen(index);
    });
    new EndSliderWheel(this, {levels_[2], levels_[3]});
}

// Test: the cue as saved, played from its start time through the engine.
void Tcuefileform::btnTestClick() {
    EditorAudition* a = audition();
    if (!a) return;
    // A test still sounding starts again from the start: reading the show
    // again would leave it sounding beside the new one.
    if (testing_) a->stop();
    testing_ = true;
    if (changed_) saveCue();
    Show& show = main_->cueShow();
    show.ReadCues(show.cueFilePath());
    const int row = movePending_ ? record_ : ParseInt(cueNumber_->text()).value_or(0) - 1;
    captionColour(btnTest_, QStringLiteral("yellow"));
    if (a->test(row, [this](int r) { main_->selectRow(r); })) {
        captionColour(btnTest_, QStringLiteral("lime"));
        meterTimer_->start();
    }
    raise();
    activateWindow();
}

void Tcuefileform::btnStopClick() {
    if (EditorAudition* a = audition()) a->stop();
    LogAt(2, QStringLiteral("Edit test stopped"));
    Delay(0, 50);
    meterTimer_->stop();
    for (LedMeter* m : meters_)
        m->setValue(0);
    captionColour(btnTest_, QString());
    testing_ = false;
}

// Every 45 ms while a test plays: the selected row's levels; once it has
// stopped or ended, both meters fall to 0 and the timer stops.
void Tcuefileform::meterTick() {
    const auto levels = audition() ? audition()->meters() : std::nullopt;
    if (!levels) {
        meterTimer_->stop();
        for (LedMeter* m : meters_)
            m->setValue(0);
        return;
    }
    meters_[0]->setValue(levels->left);
    meters_[1]->setValue(levels->right);
}

// A pair of level sliders moved by the operator (pair 0 start, 1 end).
void Tcuefileform::applyLevels(int pair) {
    EditorAudition* a = audition();
    const int left = levels_[size_t(pair * 2)]->value();
    const int right = levels_[size_t(pair * 2 + 1)]->value();
    if (pair == 0) {
        if (a) a->setStartLevels(left, right);
        return;
    }
    const int type = type_->currentData().toInt();
    if (left == 0 && action_->currentIndex() == 0 && (type == 3 || isVideoType(type))) {
        ShowMessage(QStringLiteral("Video brightness"),
                    QStringLiteral("Brightness setting of 0 cannot be seen.\n\rDid you mean to "
                                   "Fade Out?"),
                    DialogKind::Error, Ok);
        return;
    }
    if (a && testing_) a->setEndLevels(left, right);
}

void Tcuefileform::SameClick() {
    const Show& show = main_->cueShow();
    const int row = ParseInt(cueNumber_->text()).value_or(0) - 2;
    if (row < 0 || row >= show.data().rowCount()) return;
    setValues(sameAs(values(), show.data().row(row), show.listRows()[size_t(row)].description));
    markChanged();
}

// The audio engine's cards, in its order, once it has started.
void Tcuefileform::loadDevices() {
    audio::AudioEngine* engine = main_ ? main_->audioEngine() : nullptr;
    if (!engine || cardPick_->count() > 1) return;
    QStringList names;
    for (const audio::DeviceInfo& d : engine->devices())
        names << QString::fromStdString(d.name);
    if (!names.isEmpty()) setDevices(names);
}

// A device chosen in the stereo list (the mono list copies its choice here).
void Tcuefileform::cardChosen(int index) {
    const QString name = cardPick_->itemText(index);
    cardPick_->setToolTip(name);
    monoCardPick_->setCurrentIndex(index);
    ChannelSetup* channels = main_->channelSetup();
    if (!channels) return;
    const int speakers = channels->SetSpeakers(index, name);
    if (speakers < 0) return;
    showSpeakers(speakers);
    markChanged();
}

void Tcuefileform::showSpeakers(int speakers) {
    outputGroup_->setTitle(ChannelSetup::SpeakerGroupTitle(speakers));
    if (speakers < 8) stereoBoxes_[4]->setChecked(false);
    for (size_t i = 0; i < stereoBoxes_.size(); ++i)
        stereoBoxes_[i]->setEnabled(speakers >= StereoNeeds[i]);
    for (size_t i = 0; i < monoBoxes_.size(); ++i)
        monoBoxes_[i]->setEnabled(speakers >= MonoNeeds[i]);
}
