// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <vector>

// A cue that plays, as remote control reports it.
struct RemotePlaying {
    int row = -1;
    double elapsed = 0;    // seconds
    double remaining = -1; // seconds; -1 when not known
    bool paused = false;
};

// What remote control (MIDI and OSC) does to the show, as the operator's
// controls would. The main window implements it; tests record the calls.
// All calls run on the main thread.
class RemoteTarget {
public:
    virtual ~RemoteTarget() = default;
    virtual bool showLoaded() const = 0;
    virtual int rowCount() const = 0;
    virtual int selectedRow() const = 0;
    // Selects the row and prepares its cue (a click on the list).
    virtual void selectRow(int row) = 0;
    // Fires the prepared cue with the trigger name given.
    virtual void playSelected(const QString& trigger) = 0;
    // The Play button.
    virtual void pressPlay() = 0;
    // The Play button, recorded in the show report as pressed by `source`.
    virtual void pressPlayFrom(const QString& source) {
        (void)source;
        pressPlay();
    }
    // Asked before a remote GO (a MIDI note, an OSC "play") touches the show:
    // false when GO protection refuses it, and then nothing happens.
    virtual bool goAllowed(const QString& source) {
        (void)source;
        return true;
    }
    virtual void stopAll() = 0;
    virtual void stopRow(int row) = 0;
    // Pauses the row's sound only.
    virtual void pauseRowSound(int row) = 0;
    virtual void rewind() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void fadeAll() = 0;
    // Plays the cue on trigger key `key` (1-28); false when none is assigned.
    virtual bool playTriggerKey(int key) = 0;
    // Waits `ms` while pending events run.
    virtual void wait(int ms) = 0;

    // One cue by its row, for remote control: false when it was not in the
    // state the command acts on (pause and fade a cue whose sound plays,
    // resume one whose sound is paused).
    virtual bool pauseCue(int row) {
        (void)row;
        return false;
    }
    virtual bool resumeCue(int row) {
        (void)row;
        return false;
    }
    virtual bool fadeCue(int row) {
        (void)row;
        return false;
    }
    // Every cue that plays, in the order of the Playing panel.
    virtual std::vector<RemotePlaying> playingCues() const { return {}; }
    virtual QString cueDescription(int row) const {
        (void)row;
        return {};
    }
};
