// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/core/mediadisplay.h"
#include "velmora/core/playerstate.h"
#include "velmora/display/playerclock.h"
#include "velmora/media/mediaplayer.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

// What the video surface paints over the video area, bottom to top: the text
// card (on the main window's panel), picture window 1 (media player 0),
// picture window 2 (media player 1), the camera, the black fader. Rectangles are in the video
// area's coordinates; the fader always covers the whole area.
struct DisplayLayers {
    int pictureOpacity[2] = {255, 255}; // 0 clear .. 255 opaque
    QRect pictureRect[2];
    bool cameraVisible = false;
    QRect cameraRect;
    int faderOpacity = 255; // 0 clear .. 255 black
    bool faderVisible = true;
    bool cardVisible = false;
    QColor cardColour{255, 251, 240}; // cream
    QString cardText;
    QColor background = Qt::black; // "Background": around the pictures
};

// Where the device lists come from: the media library's functions in the
// program, lists of the test's choosing in tests. Unset gives empty lists.
struct MediaDevices {
    std::function<QStringList()> audioOutputs;
    std::function<QStringList()> videoInputs;
};

// The player's media and display: two media players (one per picture
// window) and a camera player made by the factory, the fader with its sound
// following, the cross-fade, the position timer and the sound ramp, and the
// layout of the layers that VideoSurface paints. Runs on the main thread; its
// timers and waits come from the PlayerClock. A factory that gives no player
// (no media library) leaves the fader and layout working and answers every
// "open" with the render error.
class VideoMediaDisplay : public QObject, public MediaDisplay {
    Q_OBJECT
public:
    // The fader's and the cross-fade's timer intervals, ms.
    static constexpr int FaderInterval = 25;
    static constexpr int CrossInterval = 50;
    static constexpr int RampInterval = 100;

    VideoMediaDisplay(MediaPlayerFactory factory, PlayerClock& clock, MediaDevices devices = {},
                      QObject* parent = nullptr);
    ~VideoMediaDisplay() override;

    // MediaDisplay
    void attach(VelmoraPlayer& player) override;
    void Shutdown() override;
    void OpenMenu() override;
    void PlaytheFile() override;
    void Pause() override;
    void Stop(bool allPlayers) override;
    void StopPositionTimer() override;
    void SetCurrPos(bool exact, int64_t t) override;
    void Changevol(const QString& duration) override;
    void PlayDevice() override;
    int SoundLevel() const override { return soundBar_; }
    void fadeout(const QString& duration) override;
    void ShowFader(int opacity) override;
    void SizeWindow(int left, int top, int width, int height) override;
    void ShowCard(int colour, const QString& text) override;
    void AspectRatioChange(PictureSize mode) override;
    void VignetteChanged(const QString& vignette) override;
    void AudioDeviceChanged(const QString& device) override;
    void SetPictureBrightness(double value) override;
    void StepFrame() override;
    void StartFaderTimer() override;
    QStringList AudioOutputs() const override;
    QStringList VideoInputs() const override;

    // True when the extension, with its dot, occurs in the video extension
    // text, in any case (".mp" and ".MP4" are videos). Only the fallback for
    // files whose media player cannot tell what they hold.
    static bool IsVideo(const QString& path);
    void SwitchPlayer();

    // Layout: the video area's size (the fader's bounds) and Setposition,
    // which lays every layer over the whole area (undoing "size").
    void setVideoArea(QSize size);
    QSize videoArea() const { return area_; }
    void Setposition();

    // The tool bar's bars, 0..100. Setting one runs its change handler as
    // moving it does: the sound level sets the active player's volume and the
    // fade level the fader, both only while no fade runs.
    void setSoundLevel(int level);
    void setFadeLevel(int level);
    int fadeLevel() const { return fadeBar_; }

    const DisplayLayers& layers() const { return layers_; }
    // 0 and 1: the media players of picture windows 1 and 2; 2: the camera.
    MediaPlayer* mediaPlayer(int index) const;
    // The filter chain the media players get (brightness and vignette).
    const QString& filterChain() const { return filterChain_; }

signals:
    // A layer changed: the surface repaints.
    void changed();
    // A media player has a new picture: the surface repaints.
    void frameChanged();
    void soundLevelChanged(int level);
    void fadeLevelChanged(int level);
    // The time field shows a position (tenths of a second).
    void positionShown(qint64 tenths);

private:
    PlayerState& state() const;
    const VelmoraSettings& settings() const;
    MediaPlayer* active() const { return mediaPlayer(state().ActivePlayer); }
    void prepare();
    void wire(int index);
    void reply(const QString& text);
    void showPositionStatus();
    QString openAndWait();
    void blackFirst();

    void onOpened(int n, int64_t durationUs);
    void onFailed(int n, const QString& reason);
    void onPosition(int n, int64_t positionUs);
    void onState(int n, MediaPlayer::State state);
    void positionTick();
    void positionTickChecked();
    void crossTick();
    void faderTick();
    bool reachedBrightness() const;
    void rampTick();
    void Setdarkness();
    void setFader(int opacity);
    void setPictureOpacity(int index, int opacity);
    void stopCamera();

    MediaPlayerFactory factory_;
    PlayerClock& clock_;
    MediaDevices devices_;
    VelmoraPlayer* player_ = nullptr;
    std::unique_ptr<MediaPlayer> players_[3];
    bool prepared_ = false;
    bool cameraActive_ = false;
    int64_t openDurationUs_[2] = {0, 0};
    QString openFailure_[2]; // the media library's reason an open failed
    QSize area_;
    DisplayLayers layers_;
    int soundBar_ = 0;
    int fadeBar_ = 100;
    double rampLevel_ = 0, rampStep_ = 0;
    int rampTarget_ = 0;
    double aspect_ = 0;
    QString filterChain_;
    std::unique_ptr<PlayerClock::Timer> positionTimer_, crossTimer_, faderTimer_, rampTimer_;
};
