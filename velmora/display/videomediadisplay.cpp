// SPDX-License-Identifier: GPL-3.0-or-later
// The media side of the display: loading, playing, pausing, stopping and
// seeking the two media players, the cross-fade, the position timer, the
// media players' events and the camera.
#include "velmora/display/videomediadisplay.h"

#include "common/colors.h"
#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/writelog.h"
#include "velmora/core/velmoraplayer.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

const QString VideoExtensions =
    QStringLiteral(".mpg.mpeg.avi.divx.wmv.mov.mp4.m4v.mpv.swf.mkv.webm.ogv.ts");
constexpr int64_t UsPerTenth = 100000;
constexpr int64_t MaxTenths = INT64_MAX / UsPerTenth;
constexpr int OpenWaitMs = 2000;
constexpr int PollMs = 10;

QString Bool(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

VideoMediaDisplay::VideoMediaDisplay(MediaPlayerFactory factory, PlayerClock& clock,
                                     MediaDevices devices, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), clock_(clock), devices_(std::move(devices)) {
    positionTimer_ = clock_.makeTimer(100, [this] { positionTickChecked(); });
    crossTimer_ = clock_.makeTimer(CrossInterval, [this] { crossTick(); });
    faderTimer_ = clock_.makeTimer(FaderInterval, [this] { faderTick(); });
    rampTimer_ = clock_.makeTimer(RampInterval, [this] { rampTick(); });
}

VideoMediaDisplay::~VideoMediaDisplay() {
    for (auto& p : players_)
        if (p) p->setEvents({});
}

void VideoMediaDisplay::attach(VelmoraPlayer& player) {
    player_ = &player;
    // Without its player nothing may run: no tick, no media event.
    connect(&player, &QObject::destroyed, this, [this] {
        Shutdown();
        player_ = nullptr;
    });
    for (int i = 0; i < 3; ++i) {
        if (factory_) players_[i] = factory_();
        wire(i);
    }
}

PlayerState& VideoMediaDisplay::state() const {
    return player_->state();
}

const VelmoraSettings& VideoMediaDisplay::settings() const {
    return player_->settings();
}

MediaPlayer* VideoMediaDisplay::mediaPlayer(int index) const {
    return index >= 0 && index < 3 ? players_[index].get() : nullptr;
}

void VideoMediaDisplay::wire(int index) {
    MediaPlayer* p = players_[index].get();
    if (!p) return;
    MediaPlayer::Events events;
    events.frameReady = [this] { emit frameChanged(); };
    events.log = [](const QString& text) { LogAt(2, text); };
    if (index < 2) { // the camera reports nothing but pictures
        events.opened = [this, index](int64_t us, QSize) { onOpened(index, us); };
        events.position = [this, index](int64_t us) { onPosition(index, us); };
        events.stateChanged = [this, index](MediaPlayer::State s) { onState(index, s); };
        events.failed = [this, index](const QString& reason) { onFailed(index, reason); };
    }
    p->setEvents(std::move(events));
}

// What the media players take from the settings, once they are read.
void VideoMediaDisplay::prepare() {
    if (prepared_) return;
    prepared_ = true;
    layers_.background = Colors::toQColor(TColor(settings().Background));
    filterChain_ =
        QString::asprintf("hue=b=%.2f:s=%.2f:H=%.2f", player_->pictureBrightness(), 1.0, 0.0);
    for (int i = 0; i < 2; ++i) {
        if (!players_[i]) continue;
        players_[i]->setFilterChain(filterChain_);
        players_[i]->setAspectRatio(aspect_);
        players_[i]->setAudioDevice(settings().Audio);
    }
    if (!settings().Vignette.isEmpty()) VignetteChanged(settings().Vignette);
}

void VideoMediaDisplay::Shutdown() {
    for (auto* t : {positionTimer_.get(), crossTimer_.get(), faderTimer_.get(), rampTimer_.get()})
        t->stop();
    for (auto& p : players_) {
        if (!p) continue;
        p->setEvents({});
        p->stopAndWait();
    }
    cameraActive_ = false;
}

void VideoMediaDisplay::reply(const QString& text) {
    std::lock_guard lock(player_->FLock);
    player_->SendMsg(text);
}

bool VideoMediaDisplay::IsVideo(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A whole entry of the list: ".mp" is not ".mpg".
    return dot >= 0 && name.size() > dot + 1 &&
           VideoExtensions.split(QLatin1Char('.'), Qt::SkipEmptyParts)
               .contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

void VideoMediaDisplay::SwitchPlayer() {
    PlayerState& s = state();
    s.ActivePlayer = 1 - s.ActivePlayer;
    s.OtherPlayer = 1 - s.ActivePlayer;
}

void VideoMediaDisplay::OpenMenu() {
    prepare();
    PlayerState& s = state();
    const int open = s.OpenCount;
    s.OpenReported = false;
    if (s.CrossMode) {
        SwitchPlayer(); // the picture on screen stays
    } else {
        blackFirst();
        // A later "open" that ran during the wait to black has the stage now.
        if (open != s.OpenCount) return;
        layers_.cameraVisible = false;
        layers_.cardVisible = false;
        s.FadingOut = false;
        s.Looping = false;
        s.Fading = true;
        setSoundLevel(0);
        setFadeLevel(100);
        s.Darkness = 255;
        setFader(255);
        layers_.faderVisible = true;
        s.TimedPosition = 0;
        setPictureOpacity(0, 255);
        setPictureOpacity(1, 255);
    }
    s.MediaLoaded = true;
    s.Paused = false;
    s.OpenReported = false;
    s.CurrentIsVideo = false;
    if (s.CrossMode) {
        setPictureOpacity(s.ActivePlayer, 0);
    } else {
        setPictureOpacity(s.OtherPlayer, 0);
        setPictureOpacity(s.ActivePlayer, 255);
    }
    const QString failure = openAndWait();
    if (open != s.OpenCount) return; // a later "open" answered for both
    if (!failure.isNull()) {
        LogAt(1, "No render - " + s.CurrentFile);
        s.OpenReported = true;
        reply(failure);
        return;
    }
    if (s.CurrentIsVideo) {
        const int a = s.ActivePlayer;
        s.Durations[a] = openDurationUs_[a] / UsPerTenth;
        const int interval = settings().TimerInterval;
        s.LoopEnd =
            s.NoHost ? s.Durations[a] - 2 : s.Durations[a] - RoundHalfEven(interval / 100.0) - 2;
        s.Positions[a] = 0;
        s.Playing = false;
    } else {
        LogAt(1, QStringLiteral("open pict %1 %2 %3 %4")
                     .arg(s.ActivePlayer)
                     .arg(layers_.pictureOpacity[0])
                     .arg(layers_.pictureOpacity[1])
                     .arg(Bool(s.CrossMode)));
    }
    reply("open " + QString::number(s.ActivePlayer));
}

// Black before a new file: a picture that shows, or a fade that runs (a
// fade-in that has not taken its first step yet too), goes to black quickly,
// and no fade goes on over the new file.
void VideoMediaDisplay::blackFirst() {
    PlayerState& s = state();
    if (layers_.faderOpacity < 255 || faderTimer_->isActive()) {
        s.FadingOut = true;
        if (faderTimer_->isActive())
            s.DarkStep = 22;
        else
            fadeout(QStringLiteral("500"));
        clock_.waitFor([&] { return !s.Fading; }, OpenWaitMs, PollMs);
        s.Fading = false;
    }
    faderTimer_->stop();
    s.PictReplyPending = false;
}

// Opens CurrentFile paused in the active media player and waits up to 2 s
// for it to report the file open. A null text when it opened, else the
// reply: at once when the open cannot start or the media library refuses
// the file (with its reason), after the 2 s when nothing came. What the
// file holds decides whether it plays as a video; the extension decides
// only when the media player cannot tell.
QString VideoMediaDisplay::openAndWait() {
    PlayerState& s = state();
    MediaPlayer* p = active();
    const QString late = "errorCould not render in time:\n\r" + s.CurrentFile;
    if (!p) return late;
    const int a = s.ActivePlayer;
    p->setDrawingSize(layers_.pictureRect[a].size());
    LogAt(1, QString::number(a) + " " + settings().Audio);
    p->setAudioDevice(settings().Audio);
    p->setVolume(0);
    openFailure_[a].clear();
    if (!p->TryOpen(s.CurrentFile, true)) return late;
    const bool answered = clock_.waitFor(
        [&] { return s.OpenReported || !openFailure_[a].isEmpty(); }, OpenWaitMs, PollMs);
    if (!s.OpenReported && !openFailure_[a].isEmpty())
        return "errorCould not render:\n\r" + s.CurrentFile + "\n\r" + openFailure_[a];
    if (!answered) return late;
    const MediaPlayer::Kind kind = p->kind();
    s.CurrentIsVideo = kind == MediaPlayer::Kind::Moving ||
                       (kind != MediaPlayer::Kind::Still && IsVideo(s.CurrentFile));
    return QString();
}

void VideoMediaDisplay::PlaytheFile() {
    prepare();
    PlayerState& s = state();
    if (!s.CrossMode && !s.Paused) { // the following "infade" reveals the picture
        s.Darkness = 255;
        s.FadingOut = false;
        setFader(255);
        layers_.faderVisible = true;
    }
    if (MediaPlayer* p = active()) {
        p->sendFilterCommand(QStringLiteral("hue"), QStringLiteral("b"),
                             QString::number(player_->pictureBrightness(), 'f', 2));
        p->setAudioDevice(settings().Audio);
    }
    s.Paused = false;
    const int open = s.OpenCount;
    if (settings().DelayInterval > 0) clock_.wait(settings().DelayInterval);
    // An "open" that ran during the delay replaced the file: it waits for
    // its own "play".
    if (open != s.OpenCount) return;
    const bool video = s.CurrentIsVideo;
    if (video) {
        if (MediaPlayer* p = active()) p->resume();
        positionTimer_->setInterval(std::max(1, settings().TimerInterval));
        positionTimer_->start();
    }
    s.Playing = video;
    if (s.NoHost) { // without a host the player fades its picture in by itself
        s.Fading = true;
        s.Playing = true;
        faderTimer_->start();
    }
    if (s.CrossMode) {
        s.TimedPosition = 0;
        s.CrossLevel = 255;
        crossTimer_->start();
    }
}

void VideoMediaDisplay::Pause() {
    positionTimer_->stop();
    if (MediaPlayer* p = active()) p->pause();
}

void VideoMediaDisplay::StopPositionTimer() {
    positionTimer_->stop();
}

void VideoMediaDisplay::Stop(bool allPlayers) {
    PlayerState& s = state();
    positionTimer_->stop();
    // A fade, cross-fade or ramp still running would lift the black again or
    // bring back the sound of a player that plays on unseen.
    crossTimer_->stop();
    rampTimer_->stop();
    if (faderTimer_->isActive()) {
        faderTimer_->stop();
        s.Fading = false;
    }
    s.Darkness = 255;
    s.FadingOut = false;
    setFader(255);
    // The stage is black: a clip still open unseen (the outgoing one of a
    // cross-fade not finished) is closed with the shown one.
    for (int i = 0; i < 2; ++i) {
        const bool open = players_[i] && players_[i]->state() != MediaPlayer::State::Stopped;
        if (!allPlayers && i != s.ActivePlayer && !open) continue;
        try {
            if (players_[i]) players_[i]->stopAndWait();
        } catch (const std::exception&) {
            LogAt(1, QStringLiteral("Player Stop error"));
        }
    }
    setSoundLevel(0);
    setFadeLevel(100);
    layers_.faderVisible = true;
    if (cameraActive_) {
        stopCamera();
        s.PictReplyPending = false;
    }
    emit changed();
}

void VideoMediaDisplay::stopCamera() {
    if (players_[2]) players_[2]->stopAndWait();
    cameraActive_ = false;
    layers_.cameraVisible = false;
}

void VideoMediaDisplay::SetCurrPos(bool exact, int64_t t) {
    PlayerState& s = state();
    MediaPlayer* p = active();
    // Beyond any file's end; kept in range so the microseconds do not overflow.
    t = std::clamp<int64_t>(t, -MaxTenths, MaxTenths);
    if (!p || !p->seek(t * UsPerTenth, exact)) LogAt(1, "Did not move to " + QString::number(t));
    s.Positions[s.ActivePlayer] = t;
    s.TimedPosition = double(t);
    emit positionShown(t);
    showPositionStatus();
}

void VideoMediaDisplay::StepFrame() {
    if (MediaPlayer* p = active()) p->stepFrame();
}

void VideoMediaDisplay::showPositionStatus() {
    const PlayerState& s = state();
    player_->window().ShowStatus(QStringLiteral("Position: %1 Duration: %2")
                                     .arg(s.Positions[s.ActivePlayer])
                                     .arg(s.Durations[s.ActivePlayer]));
}

void VideoMediaDisplay::onFailed(int n, const QString& reason) {
    openFailure_[n] = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
}

void VideoMediaDisplay::onOpened(int n, int64_t durationUs) {
    PlayerState& s = state();
    s.OpenReported = true;
    openDurationUs_[n] = durationUs;
    player_->window().ShowStatus(
        QStringLiteral("Position: 0 Duration: %1").arg(durationUs / UsPerTenth));
}

void VideoMediaDisplay::onPosition(int n, int64_t positionUs) {
    state().Positions[n] = positionUs / UsPerTenth;
}

void VideoMediaDisplay::onState(int n, MediaPlayer::State st) {
    PlayerState& s = state();
    if (st == MediaPlayer::State::Stopped) {
        if (players_[n]) players_[n]->setVolume(0);
        LogAt(1, "Stopped " + QString::number(n));
    } else if (st == MediaPlayer::State::Ended) {
        if (s.Looping) {
            if (players_[n]) players_[n]->seek(0, false);
        } else if (n == s.ActivePlayer) {
            // The last frame's time can fall short of the duration: the end
            // itself counts as the duration, so the position timer says "done".
            s.Positions[n] = std::max(s.Positions[n], s.Durations[n]);
            if (!s.CrossMode) {
                setFadeLevel(100);
                setSoundLevel(0);
            }
        }
        // The outgoing player of a cross-fade ends unseen: the picture on
        // screen is not its to black out.
        LogAt(1, "Play end " + QString::number(n));
    }
}

void VideoMediaDisplay::positionTickChecked() {
    PlayerState& s = state();
    try {
        positionTick();
    } catch (const std::exception&) {
        positionTimer_->stop();
        s.Playing = false;
        ShowNotice(QStringLiteral("Timing error"),
                   QStringLiteral("Problem getting current position. Timing has stopped"),
                   DialogKind::Error);
        return;
    }
    const int a = s.ActivePlayer;
    if (s.Positions[a] >= s.Durations[a] && !s.CrossMode) {
        positionTimer_->stop();
        s.Playing = false;
        setSoundLevel(0);
        setFadeLevel(100);
        s.Darkness = 255;
        setFader(255);
        layers_.faderVisible = true;
        s.VolumeChangePending = false;
        reply(QStringLiteral("done"));
    }
    showPositionStatus();
}

void VideoMediaDisplay::positionTick() {
    PlayerState& s = state();
    const int a = s.ActivePlayer;
    if (settings().TimePosition) {
        s.TimedPosition += positionTimer_->interval() / 100.0;
        s.Positions[a] = int64_t(s.TimedPosition);
    }
    if (!s.NoHost && !settings().NetRemote) reply(QString::number(s.Positions[a]));
    if (s.Looping && s.Positions[a] >= s.LoopEnd) {
        SetCurrPos(false, 0);
        s.TimedPosition = 0;
    }
}

void VideoMediaDisplay::crossTick() {
    PlayerState& s = state();
    if (s.CrossLevel == 0) {
        crossTimer_->stop();
        // Nobody sees or hears the outgoing clip again: it stops decoding.
        if (MediaPlayer* p = mediaPlayer(s.OtherPlayer)) p->stopAndWait();
        reply(QStringLiteral("doneXF"));
        return;
    }
    s.CrossLevel = int(std::max<long long>(0, RoundHalfEven(s.CrossLevel - s.CrossStep)));
    setPictureOpacity(s.OtherPlayer, s.CrossLevel);
    setPictureOpacity(s.ActivePlayer, 255 - s.CrossLevel);
    const int out = int(RoundHalfEven(s.CrossLevel * 1.28 / 2.55));
    if (MediaPlayer* p = active()) p->setVolume(128 - out);
    if (MediaPlayer* p = mediaPlayer(s.OtherPlayer)) p->setVolume(out);
    LogAt(1, QStringLiteral("%1V %2").arg(s.ActivePlayer).arg(128 - out));
}

void VideoMediaDisplay::PlayDevice() {
    prepare();
    PlayerState& s = state();
    s.Darkness = 255;
    setFader(255);
    layers_.faderVisible = true;
    setPictureOpacity(0, 0);
    setPictureOpacity(1, 0);
    layers_.cameraVisible = true;
    layers_.cameraRect = QRect(QPoint(0, 0), area_);
    emit changed();
    MediaPlayer* camera = players_[2].get();
    if (cameraActive_) stopCamera();
    const QStringList inputs = VideoInputs();
    const int index = settings().LiveFeed;
    bool started = false;
    if (camera && index >= 0 && index < inputs.size()) {
        camera->setDrawingSize(area_);
        started = camera->openDevice(QStringLiteral("v4l2"), inputs[index]);
    }
    if (!started) {
        layers_.cameraVisible = false;
        player_->SendMsg(QStringLiteral("errorUnable to start Video Camera feed."));
        clock_.wait(25);
        player_->stopCommand(false);
        return;
    }
    cameraActive_ = true;
    LogAt(1, "Live feed #" + QString::number(index));
    s.Playing = true;
    if (s.NoHost) {
        s.Fading = true;
        faderTimer_->start();
    }
}

QStringList VideoMediaDisplay::AudioOutputs() const {
    return devices_.audioOutputs ? devices_.audioOutputs() : QStringList();
}

QStringList VideoMediaDisplay::VideoInputs() const {
    return devices_.videoInputs ? devices_.videoInputs() : QStringList();
}
