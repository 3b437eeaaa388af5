// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/core/velmorasettings.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class VelmoraPlayer;

// What the command interpreter asks of the media players, the fader and the
// picture windows. The interpreter has already changed the state table
// (PlayerState) as the command says before it calls here; an implementation
// does the media and display work, may read and write the state through
// player.state(), replies through player.SendMsg() (holding player.FLock for
// the replies of timers and of "open"), and runs on the main thread only. It
// may wait with Delay(); commands and timer ticks can then re-enter the player.
// Throwing an exception reports it through the player's error handler.
class MediaDisplay {
public:
    virtual ~MediaDisplay() = default;
    // Called once, before any other call, with the player that owns this.
    virtual void attach(VelmoraPlayer& player) = 0;
    // The window is closing: stop both media players, detach their events,
    // stop the camera.
    virtual void Shutdown() = 0;

    // Loads CurrentFile (the file is known to exist on the remote transports):
    // OpenReported, the fader to black unless CrossMode, the picture window,
    // then the reply "open " + ActivePlayer, or "errorCould not render in
    // time:" LF CR + path when the media does not report it open within 2 s.
    virtual void OpenMenu() = 0;
    // Starts the loaded file ("play"; with CrossMode the cross-fade).
    virtual void PlaytheFile() = 0;
    // Pauses the active media player and stops the position timer.
    virtual void Pause() = 0;
    // Stops the position timer and the active media player (both when
    // allPlayers), puts the fader at black and the camera off. The
    // interpreter then sets the Stop state (ActivePlayer 0, not Playing ...).
    virtual void Stop(bool allPlayers) = 0;
    virtual void StopPositionTimer() = 0;
    // Seeks the active media player to t tenths of a second.
    virtual void SetCurrPos(bool exact, int64_t t) = 0;
    // Ramps the sound towards VolumeTarget over the duration (ms, as text).
    virtual void Changevol(const QString& duration) = 0;
    // Shows the camera "LiveFeed"; on failure replies "errorUnable to start
    // Video Camera feed." and stops.
    virtual void PlayDevice() = 0;
    // The sound-level bar, 0..100.
    virtual int SoundLevel() const = 0;

    // Starts a fade with the direction and start already set in the state
    // (FadingOut, Darkness); the duration is the command's text, converted
    // leniently ("" or "0" = 100 ms, not a number = step 1).
    virtual void fadeout(const QString& duration) = 0;
    // Sets the fader's opacity at once ("show").
    virtual void ShowFader(int opacity) = 0;
    // Places the active picture window, percent of the video area.
    virtual void SizeWindow(int left, int top, int width, int height) = 0;
    // Hides video and fader and shows the text card in a Windows colour.
    virtual void ShowCard(int colour, const QString& text) = 0;
    virtual void AspectRatioChange(PictureSize mode) = 0;
    // "Vignette" changed in the settings window (rebuild the filter chains).
    virtual void VignetteChanged(const QString& vignette) = 0;
    // "Audio" changed in the settings window.
    virtual void AudioDeviceChanged(const QString& device) = 0;
    // The brightness track bar moved: the picture brightness value (bar / 10).
    virtual void SetPictureBrightness(double value) = 0;

    // The player's own buttons.
    virtual void StepFrame() = 0;       // the active media player steps one frame
    virtual void StartFaderTimer() = 0; // the "Fade" button: run the fader as set

    // The media library's audio outputs and the video input devices (cameras).
    virtual QStringList AudioOutputs() const = 0;
    virtual QStringList VideoInputs() const = 0;
};

// What the interpreter and the links ask of the player's main window.
class PlayerWindow {
public:
    virtual ~PlayerWindow() = default;
    virtual void ToggleControls() = 0;   // "hide": status bar, tool bar, title bar
    virtual void CloseWindow() = 0;      // "close": the window closes, the program ends
    virtual void ToggleFullScreen() = 0; // "full"
    virtual void RestoreWindow() = 0;    // "restore": framed at 10, 10, 483 x 370
    // Shows a text in the status bar when the status bar is visible.
    virtual void ShowStatus(const QString& text) = 0;
    // The "Connect to Network" button.
    virtual void SetConnectEnabled(bool enabled) = 0;
};

// No media library: commands are answered, "open" ends with the render error
// (what the player does when its media library failed to load).
class NullMediaDisplay : public MediaDisplay {
public:
    void attach(VelmoraPlayer& player) override { player_ = &player; }
    void Shutdown() override {}
    void OpenMenu() override;
    void PlaytheFile() override {}
    void Pause() override {}
    void Stop(bool) override {}
    void StopPositionTimer() override {}
    void SetCurrPos(bool, int64_t) override {}
    void Changevol(const QString&) override {}
    void PlayDevice() override;
    int SoundLevel() const override { return 0; }
    void fadeout(const QString&) override {}
    void ShowFader(int) override {}
    void SizeWindow(int, int, int, int) override {}
    void ShowCard(int, const QString&) override {}
    void AspectRatioChange(PictureSize) override {}
    void VignetteChanged(const QString&) override {}
    void AudioDeviceChanged(const QString&) override {}
    void SetPictureBrightness(double) override {}
    void StepFrame() override {}
    void StartFaderTimer() override {}
    QStringList AudioOutputs() const override { return {}; }
    QStringList VideoInputs() const override { return {}; }

private:
    VelmoraPlayer* player_ = nullptr;
};

class NullPlayerWindow : public PlayerWindow {
public:
    void ToggleControls() override {}
    void CloseWindow() override {}
    void ToggleFullScreen() override {}
    void RestoreWindow() override {}
    void ShowStatus(const QString&) override {}
    void SetConnectEnabled(bool) override {}
};
