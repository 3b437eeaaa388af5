// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/delay.h"
#include "velmora/core/velmoraplayer.h"

#include <QStringList>

// A media layer that records every call as text ("fadeout 500", "Stop all")
// and answers "open" as a loaded file would.
class FakeMedia : public MediaDisplay {
public:
    QStringList calls;
    int soundLevel = 0;
    int sizeDelayMs = 0; // "size" waits this long, running events

    // Only the address is kept, so the player must outlive this object, and attach must run before
    // OpenMenu, which uses the pointer without a check.
    void attach(VelmoraPlayer& p) override { player = &p; }
    void Shutdown() override { calls << "Shutdown"; }
    // Finishes the open at once: with CurrentFile "/a.mp4" and ActivePlayer 1 it records "OpenMenu
    // /a.mp4", marks the media loaded and sends "open 1".
    void OpenMenu() override {
        calls << "OpenMenu " + player->state().CurrentFile;
        player->state().MediaLoaded = true;
        // SendMsg is called with FLock held; the guard lets go when OpenMenu returns.
        std::lock_guard lock(player->FLock);
        player->SendMsg("open " + QString::number(player->state().ActivePlayer));
    }
    void PlaytheFile() override { calls << "PlaytheFile"; }
    void Pause() override { calls << "Pause"; }
    void Stop(bool all) override { calls << (all ? "Stop all" : "Stop"); }
    void StopPositionTimer() override { calls << "StopPositionTimer"; }
    void SetCurrPos(bool exact, int64_t t) override {
        calls << QStringLiteral("SetCurrPos %1 %2").arg(exact).arg(t);
    }
    void Changevol(const QString& d) override { calls << "Changevol " + d; }
    void PlayDevice() override { calls << "PlayDevice"; }
    int SoundLevel() const override { return soundLevel; }
    void fadeout(const QString& d) override { calls << "fadeout " + d; }
    void ShowFader(int n) override { calls << "ShowFader " + QString::number(n); }
    void SizeWindow(int l, int t, int w, int h) override {
        calls << QStringLiteral("SizeWindow %1 %2 %3 %4").arg(l).arg(t).arg(w).arg(h);
        // The call is recorded before the wait, so code run by events in the meantime already
        // finds it in the list and may add its own calls after it. Zero skips the wait.
        if (sizeDelayMs) Delay(0, sizeDelayMs);
    }
    void ShowCard(int c, const QString& text) override {
        // The text is filled in last, so a "%1" inside it stays as it is.
        calls << QStringLiteral("ShowCard %1 %2").arg(c).arg(text);
    }
    void AspectRatioChange(PictureSize m) override {
        // The enum is recorded as its number, so reordering PictureSize changes the text that
        // tests compare.
        calls << "AspectRatioChange " + QString::number(int(m));
    }
    void VignetteChanged(const QString& v) override { calls << "VignetteChanged " + v; }
    void AudioDeviceChanged(const QString& d) override { calls << "AudioDeviceChanged " + d; }
    void SetPictureBrightness(double v) override {
        // The number has at most six significant digits and no trailing zeros: 1.0 is recorded as
        // "1".
        calls << "SetPictureBrightness " + QString::number(v);
    }
    void StepFrame() override { calls << "StepFrame"; }
    void StartFaderTimer() override { calls << "StartFaderTimer"; }
    QStringList AudioOutputs() const override { return audioOutputs; }
    QStringList VideoInputs() const override { return videoInputs; }
    QStringList audioOutputs{"Default", "Speakers"};
    QStringList videoInputs;

    VelmoraPlayer* player = nullptr;
};

// Keeps a list of its own, so the order between window calls and media calls can't be read from
// it. Status texts leave no record.
class FakeWindow : public PlayerWindow {
public:
    QStringList calls;
    void ToggleControls() override { calls << "ToggleControls"; }
    void CloseWindow() override { calls << "CloseWindow"; }
    void ToggleFullScreen() override { calls << "ToggleFullScreen"; }
    void RestoreWindow() override { calls << "RestoreWindow"; }
    void ShowStatus(const QString&) override {}
    // The flag is recorded as a digit: "Connect 1" or "Connect 0".
    void SetConnectEnabled(bool on) override { calls << QStringLiteral("Connect %1").arg(on); }
};
