// SPDX-License-Identifier: GPL-3.0-or-later
// The black fader: fades with their replies, the sound that follows the
// picture, the fade-level and sound-level bars and the sound ramp.
#include "common/numeric.h"
#include "common/writelog.h"
#include "velmora/core/velmoraplayer.h"
#include "velmora/display/videomediadisplay.h"

#include <algorithm>
#include <cmath>

void VideoMediaDisplay::fadeout(const QString& duration) {
    PlayerState& s = state();
    const QString text =
        duration.isEmpty() || duration == QLatin1String("0") ? QStringLiteral("100") : duration;
    const std::optional<int> ms = ParseInt(text);
    if (ms) {
        const double ticks = double(*ms) * settings().FadeAdjust / 100.0 / FaderInterval;
        const double from = s.FadingOut ? 255.0 : s.Darkness;
        s.DarkStep = (from - s.BrightLevel) / ticks;
        // A fade of no length (a "FadeAdjust" of 0) is done in one tick.
        if (!std::isfinite(s.DarkStep)) s.DarkStep = 255;
    }
    if (!ms || s.DarkStep == 0) s.DarkStep = 1;
    s.Fading = true;
    LogAt(1, "Fade for " + text + " by " + FormatGeneral(s.DarkStep).value_or(QString()) + " to " +
                 FormatGeneral(s.Darkness).value_or(QString()) + " " +
                 (s.FadingOut ? QStringLiteral("True") : QStringLiteral("False")));
    faderTimer_->start();
}

void VideoMediaDisplay::StartFaderTimer() {
    faderTimer_->start();
}

void VideoMediaDisplay::faderTick() {
    PlayerState& s = state();
    if (s.FadingOut)
        s.Darkness += s.DarkStep;
    else
        s.Darkness -= s.DarkStep;
    if (s.Darkness >= 255) {
        faderTimer_->stop();
        s.Darkness = 255;
        Setdarkness();
        if (s.MuteAtBlack)
            if (MediaPlayer* p = active()) p->setVolume(0);
        reply(QStringLiteral("done"));
        s.Fading = s.Playing = s.FadingOut = s.PictReplyPending = false;
    } else if (reachedBrightness()) {
        faderTimer_->stop();
        s.Darkness = s.BrightLevel;
        Setdarkness();      // the last step of a fade-in lets the sound up too
        s.FadingOut = true; // the next fade goes towards black
        s.Fading = false;
        std::lock_guard lock(player_->FLock);
        if (s.PictReplyPending)
            player_->SendMsg(s.CrossMode ? QStringLiteral("pictXF") : QStringLiteral("pict"));
        s.PictReplyPending = false;
    } else {
        Setdarkness();
    }
}

// A fade-in ends at the "bright" level, reached from either side: an "upfade"
// to a darker level moves towards it over its duration instead of jumping.
// A fade out goes on to black whatever level it passes; one of negative
// length steps away from black and ends at the "bright" level (at once when
// it starts there).
bool VideoMediaDisplay::reachedBrightness() const {
    const PlayerState& s = state();
    if (s.FadingOut) return s.DarkStep < 0 && s.Darkness <= s.BrightLevel;
    return s.DarkStep >= 0 ? s.Darkness <= s.BrightLevel : s.Darkness >= s.BrightLevel;
}

// Shows Darkness and lets the sound follow: pulled down with the picture on
// a fade out, let up on a fade in, never above the sound cap.
void VideoMediaDisplay::Setdarkness() {
    PlayerState& s = state();
    s.Fading = true;
    int b = 0;
    {
        std::lock_guard lock(player_->FLock);
        setFadeLevel(std::min(100, int(RoundHalfEven(s.Darkness * 0.392))));
        const int open = 100 - fadeBar_;
        setSoundLevel(s.FadingOut ? std::min(soundBar_, open) : std::max(soundBar_, open));
        b = std::clamp(std::min(soundBar_, s.SoundCap), 0, 100);
        if (!s.CrossMode)
            if (MediaPlayer* p = active()) p->setVolume(int(RoundHalfEven(b * 1.28)));
    }
    LogAt(1, "V" + QString::number(b));
    setFader(int(RoundHalfEven(s.Darkness)));
    layers_.faderVisible = true;
    emit changed();
    LogAt(2, "Fade set to Howdark " + QString::number(layers_.faderOpacity));
}

void VideoMediaDisplay::setFader(int opacity) {
    // As a window's opacity: a level outside 0..255 is ignored.
    if (opacity < 0 || opacity > 255 || opacity == layers_.faderOpacity) return;
    layers_.faderOpacity = opacity;
    emit changed();
}

void VideoMediaDisplay::ShowFader(int opacity) {
    setFader(opacity);
}

void VideoMediaDisplay::setSoundLevel(int level) {
    level = std::clamp(level, 0, 100);
    if (level == soundBar_) return;
    soundBar_ = level;
    emit soundLevelChanged(level);
    if (!player_ || state().Fading) return; // the fader sets the volume itself
    if (MediaPlayer* p = active()) p->setVolume(int(RoundHalfEven(level * 1.28)));
    LogAt(1, QStringLiteral("Level set to %1 %2").arg(state().ActivePlayer).arg(level));
}

void VideoMediaDisplay::setFadeLevel(int level) {
    level = std::clamp(level, 0, 100);
    if (level == fadeBar_) return;
    fadeBar_ = level;
    emit fadeLevelChanged(level);
    if (!player_ || state().Fading) return;
    const int opacity = int(RoundHalfEven(level * 2.55));
    // Darkness is the fader's opacity: the next fade and the black-screen
    // test of cross-fade messages start from what is shown.
    state().Darkness = opacity;
    setFader(opacity);
    layers_.faderVisible = true;
    emit changed();
    LogAt(1, "Fade set to Volume " + QString::number(opacity));
}

void VideoMediaDisplay::Changevol(const QString& duration) {
    PlayerState& s = state();
    const int d = ParseInt(duration).value_or(0);
    const double ticks = d >= 100 ? d / 100.0 : 1.0;
    rampTarget_ = std::clamp(s.VolumeTarget, 0, 100);
    rampStep_ = (rampTarget_ - soundBar_) / ticks;
    rampLevel_ = soundBar_;
    s.PictReplyPending = false;
    rampTimer_->start();
}

// The ramp ends at its target, reached after the given duration.
void VideoMediaDisplay::rampTick() {
    rampLevel_ += rampStep_;
    const bool reached = rampStep_ >= 0 ? rampLevel_ >= rampTarget_ : rampLevel_ <= rampTarget_;
    if (reached) rampLevel_ = rampTarget_;
    setSoundLevel(int(RoundHalfEven(rampLevel_)));
    LogAt(1, "Vol= " + FormatGeneral(rampLevel_).value_or(QString()));
    if (reached || soundBar_ <= 0 || soundBar_ >= 100) rampTimer_->stop();
}
