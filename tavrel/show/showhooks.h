// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// What loading and opening a show asks of the other subsystems (video links,
// power control, the audio engine, the cue list). Each hook does nothing by
// default; the application object fills them as the subsystems arrive.
class ShowHooks {
public:
    virtual ~ShowHooks() = default;

    // Before another show opens, when the previous one had video cues: close
    // the video players.
    virtual void closeVideoPlayers() {}
    // After a show with records opened: power control set-up by the power
    // connection. hasPowerCues may be cleared.
    virtual void setupPowerControl(bool& hasPowerCues) { (void)hasPowerCues; }
    // After a show opened: open the slave video port when it is a serial port.
    virtual void openSlaveVideoPort() {}
    // Loading: stop the run timer.
    virtual void stopRunTimer() {}
    // Loading: give the row its audio processing routine and clear its
    // run-time state.
    virtual void prepareRow(int row) { (void)row; }
    // Loading: each record's master volume (used when it follows the cue file).
    virtual void masterVolumeFromCue(int value) { (void)value; }
    // Loading a show with video cues: reset or start the players (and Dimvel).
    virtual void startVideoPlayers(bool mainVideo, bool slaveVideo) {
        (void)mainVideo;
        (void)slaveVideo;
    }
    // Loading: mark every current row of the playback engine as none.
    virtual void resetPlayRows() {}
    // The list was rebuilt: colour it by the scheme.
    virtual void colourList() {}
    // Select a row (after opening: row 0).
    virtual void selectRow(int row) { (void)row; }
    // Let pending events run.
    virtual void processEvents() {}
    // The run mode "Build/Static" shows the crossed-out marks.
    virtual bool buildStaticMode() const { return false; }
    // The enabled state and hint of the cue-list command group.
    virtual void setCommandGroup(bool enabled, bool showHint) {
        (void)enabled;
        (void)showHint;
    }
    virtual void setTitle(const QString& title) { (void)title; }
    // The status line: what the operator should know about the show (empty:
    // nothing to say).
    virtual void showStatus(const QString& text) { (void)text; }
};
