// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/playback/playbackview.h"

class TTavrelForm;

// What the playback engine shows, on the main window's controls: the cue
// list's type and time cells, the selection, the transport buttons, the time
// labels and the level sliders. Display only: nothing here calls back into
// the engine (the slider handlers are held off while it moves them).
class WindowPlaybackView : public PlaybackView {
public:
    explicit WindowPlaybackView(TTavrelForm& form) : form_(form) {}

    void setRowColour(int row, TColor colour) override;
    void setTimeCell(int row, const QString& text, TColor colour) override;
    void clearRowHighlight(int row) override;
    void colourList() override;
    void selectRow(int row) override;
    void cueStarted(int row) override;
    void showPlaying() override;
    int topRow() const override;
    void setTopRow(int row) override;
    bool allRowsFit() const override;

    void setPlayCaption(const QString& caption) override;
    void setEnabled(Button b, bool enabled) override;
    void setTextColour(Button b, TColor colour) override;

    void setCueTimeLabel(const QString& text) override;
    void setTimeLeftLabel(const QString& text) override;
    void showLevels(int left, int right, int pan) override;
    void setLoopIndicator(bool running) override;
    void setBusyCursor(bool busy) override;
    void focusMain() override;
    void resetHotSlide() override;

private:
    TTavrelForm& form_;
    bool busy_ = false;
};
