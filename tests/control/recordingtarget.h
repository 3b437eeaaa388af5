// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/remotetarget.h"

#include <QStringList>

// A show of `rows` cues that records what remote control asks of it.
struct RecordingTarget : RemoteTarget {
    // Plain public fields let a test set the state before a call and read it afterwards. The
    // defaults describe a loaded show of ten rows with the first one selected.
    bool loaded = true;
    int rows = 10;
    int selected = 0;
    // Indexed by the key number itself, 1 to 28, so slot 0 goes unused. A negative row means the
    // key has no cue.
    int triggerKeyRow[29] = {};
    QStringList calls;

    // Zero would count as row 0 in playTriggerKey, so each slot has to start at -1.
    RecordingTarget() {
        for (int& r : triggerKeyRow)
            r = -1;
    }
    bool showLoaded() const override { return loaded; }
    int rowCount() const override { return rows; }
    int selectedRow() const override { return selected; }
    void selectRow(int row) override {
        selected = row;
        calls << "select " + QString::number(row);
    }
    // Logs the selection as it stands now: selectRow(3) and then this call give "select 3" and
    // "play 3" with the trigger appended.
    void playSelected(const QString& trigger) override {
        calls << "play " + QString::number(selected) + " " + trigger;
    }
    void pressPlay() override { calls << "Play " + QString::number(selected); }
    bool refuseGo = false; // GO protection refuses every remote GO
    // Logs refusals but not permissions, so an allowed GO shows up in calls just by what it sets
    // off.
    bool goAllowed(const QString& source) override {
        if (refuseGo) calls << "refused " + source;
        return !refuseGo;
    }
    void stopAll() override { calls << "stop all"; }
    void stopRow(int row) override { calls << "stop " + QString::number(row); }
    void pauseRowSound(int row) override { calls << "pause " + QString::number(row); }
    void rewind() override { calls << "rewind"; }
    void pause() override { calls << "pause"; }
    void resume() override { calls << "resume"; }
    bool resumeCue(int row) override {
        calls << "resume " + QString::number(row);
        return true;
    }
    void fadeAll() override { calls << "fade all"; }
    bool playTriggerKey(int key) override {
        // The range test must stay first, as it keeps a key such as 29 from indexing past the
        // array.
        if (key < 1 || key > 28 || triggerKeyRow[key] < 0) return false;
        calls << "key " + QString::number(key);
        return true;
    }
    void wait(int ms) override { calls << "wait " + QString::number(ms); }
};
