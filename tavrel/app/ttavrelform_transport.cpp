// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's playback: the engine behind the cue list, the transport
// buttons and the play key.
#include "tavrel/app/ttavrelform.h"

#include "common/writelog.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/windowplaybackview.h"
#include "tavrel/app/windowremote.h"
#include "tavrel/control/powerconnection.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/timecode/timecodesources.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using Button = PlaybackView::Button;

struct ButtonSpec {
    Button button;
    const char* caption;
    const char* name;
};

// The transport below the Play button, two to a row.
constexpr ButtonSpec TransportButtons[] = {
    {Button::Stop, "&Stop", "btnStop"},       {Button::StopAll, "S&top All", "btnStopAll"},
    {Button::Pause, "P&ause", "btnPause"},    {Button::Resume, "R&esume", "btnNot"},
    {Button::Fade, "&Fade", "btnQFade"},      {Button::FadeAll, "Fa&de All", "btnFadeAll"},
    {Button::Rewind, "&Rewind", "btnRewind"}, {Button::DvdResume, "DVD Resume", "btnDvdResume"},
};

} // namespace

void TTavrelForm::buildTransport() {
    transportButtons_[size_t(Button::Play)] = btnPlay_;
    for (const ButtonSpec& spec : TransportButtons) {
        auto* b = new QPushButton(QString::fromUtf8(spec.caption), transport_);
        b->setObjectName(QLatin1String(spec.name));
        b->setFocusPolicy(Qt::NoFocus);
        transportButtons_[size_t(spec.button)] = b;
        connect(b, &QPushButton::clicked, this, [this, spec] { transportClicked(spec.button); });
    }
    transportButtons_[size_t(Button::DvdResume)]->setEnabled(false);
    loopIndicator_ = new QLabel(QStringLiteral("\u21BB Loop"), timeGroup_);
    loopIndicator_->setObjectName(QStringLiteral("loopIndicator"));
    loopIndicator_->hide();
}

// The Play button across the top of the panel, the others in rows of two.
void TTavrelForm::layoutTransport(int width, int playHeight, int height) {
    btnPlay_->setGeometry(0, 0, width, playHeight);
    const int rows = 4, gap = 4;
    const int top = playHeight + gap;
    const int h = std::max((height - top - rows * gap) / rows, 18);
    const int w = (width - gap) / 2;
    int i = 0;
    for (const ButtonSpec& spec : TransportButtons) {
        const int r = i / 2, c = i % 2;
        transportButtons_[size_t(spec.button)]->setGeometry(c * (w + gap), top + r * (h + gap), w,
                                                            h);
        ++i;
    }
}

// After the audio engine started: the playback engine, when there is sound.
void TTavrelForm::startPlayback() {
    audio::AudioEngine* engine = hooks_->audioEngine();
    if (!engine) return;
    channels_ = std::make_unique<ChannelSetup>(*engine);
    channels_->VolumeCurve = settings_.VolumeCurve;
    playView_ = std::make_unique<WindowPlaybackView>(*this);
    PlaybackLinks links;
    links.video = startVideo();
    remoteLinks(links);
    powerLinks(links);
    // Timecode: the JACK client's ports, and MTC from the MIDI input.
    timecode_ = std::make_unique<timecode::TimecodeSources>(hooks_->timecode());
    timecode_->addSource(
        [this](timecode::InPosition* p) { return remote_ && remote_->pollTimecode(p); });
    links.timecode = timecode_.get();
    playback_ = std::make_unique<PlaybackEngine>(*engine, *channels_, show_.data(), *playView_,
                                                 timers_, links);
    if (video_) video_->attach(playback_.get());
    if (power_) power_->attach(playback_.get());
    startGoRecord();
    applyPlaybackOptions();
    if (links.timecode) {
        // Incoming timecode is read every few milliseconds; each position
        // carries the time it held, so the chase knows where the timecode
        // is however late a turn runs.
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] {
            if (playback_) playback_->timecodeTick();
        });
        timer->start(5);
    }
    startLevels(*engine);
}

void TTavrelForm::applyPlaybackOptions() {
    if (!playback_) return;
    PlaybackOptions& o = playback_->options;
    o.FadeDur = settings_.FadeDur;
    o.BumpWait = settings_.BumpWait;
    o.TimerCountsDown = settings_.TimerDir;
    o.BuildModes = settings_.Runmode == 3;
    o.MidiChannel = settings_.MidiChannel;
    o.TimecodeInput = settings_.TimecodeInput;
    o.TimecodeTolerance = settings_.TimecodeTolerance;
    o.TimecodeFreewheel = settings_.TimecodeFreewheel;
    timers_.setInterval(PlaybackEngine::AdvTimer, std::max(settings_.BumpWait, 1));
}

void TTavrelForm::stopRunTimer() {
    timers_.stop(PlaybackEngine::RunTimer);
}

// A show was read: the engine's rows follow it. When the same show was read
// again (a backup, a run mode), the selected row is prepared again once the
// list is rebuilt, so GO fires the cue the operator sees selected.
void TTavrelForm::resetPlayRows() {
    if (!playback_) return;
    playback_->showLoaded(show_.TriggerRow(), show_.hasPowerCues(), show_.videoTypeSeen());
    if (video_) video_->forgetPlayRows();
    reselectAfterRead_ = show_.showLoaded() && show_.cueFilePath() == loadedPath_;
    preparedRow_ = -1;
}

void TTavrelForm::selectRow(int row) {
    selectAndPrepare(row, true);
}

void TTavrelForm::selectRowQuietly(int row) {
    selectAndPrepare(row, false);
}

void TTavrelForm::selectAndPrepare(int row, bool mayFire) {
    if (row < 0 || row >= show_.rowCount()) return;
    showSelection(row);
    if (playback_) {
        if (mayFire)
            playback_->gridSelect(row);
        else
            playback_->gridPrepare(row);
    }
    preparedRow_ = row;
    fillEditor(row);
}

// The start selects the first row several times (the load, the first
// activation, the settled window): a row that is already selected and
// prepared is not prepared again, so a problem of its cue is told once.
void TTavrelForm::selectFirstRow() {
    if (selRow_ == 0 && preparedRow_ == 0)
        showSelection(0);
    else
        selectRow(0);
}

// The Play button and a double click on the list.
void TTavrelForm::playSelected() {
    if (playback_) playback_->btnPlayClick();
}

void TTavrelForm::transportClicked(Button b) {
    if (!playback_) return;
    switch (b) {
    case Button::Stop:
        playback_->btnStopClick();
        break;
    case Button::StopAll:
        playback_->btnStopAllClick();
        break;
    case Button::Pause:
        playback_->btnPauseClick();
        break;
    case Button::Resume:
        playback_->btnNotClick();
        break;
    case Button::Fade:
        playback_->btnQFadeClick();
        break;
    case Button::FadeAll:
        playback_->FadeAllClick();
        break;
    case Button::Rewind:
        playback_->btnRewindClick();
        break;
    default:
        break;
    }
    list_->setFocus();
}
