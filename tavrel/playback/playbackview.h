// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <QString>

// Colours the engine gives rows and button texts (besides the idle colours of
// the cue types).
namespace PlayColours {
constexpr TColor Lime = 0x00FF00;   // sounding, or sent now
constexpr TColor Green = 0x008000;  // paused, faded to a level, or replaced on its player
constexpr TColor Maroon = 0x000080; // the "&Fade" text when no fade is armed
constexpr TColor Orange = 0x2F90FF; // the time cell of a wait cue
} // namespace PlayColours

// What the playback engine shows on the main window. The window implements
// it; tests record the calls. Every call comes on the main thread. None of
// them may call back into the engine (in particular selectRow() must not
// raise the window's own selection handler).
class PlaybackView {
public:
    enum class Button { Play, Stop, Pause, Resume, Rewind, StopAll, Fade, FadeAll, DvdResume };

    virtual ~PlaybackView() = default;

    // The cue list.
    virtual void setRowColour(int row, TColor colour) { (void)row, (void)colour; }
    // Column 3 of a row: the running time ("" clears it) in the given colour
    // (nothing: the clock's text colour).
    virtual void setTimeCell(int row, const QString& text, TColor colour) {
        (void)row, (void)text, (void)colour;
    }
    // Columns 2-4 of a row back to the list's background colour (stop all).
    virtual void clearRowHighlight(int row) { (void)row; }
    // Recolour the whole list by its colour scheme.
    virtual void colourList() {}
    virtual void selectRow(int row) { (void)row; }
    // Scrolling: the first visible row, and whether every row fits the grid.
    virtual int topRow() const { return 0; }
    virtual void setTopRow(int row) { (void)row; }
    virtual bool allRowsFit() const { return true; }

    // The transport buttons.
    virtual void setPlayCaption(const QString& caption) { (void)caption; }
    virtual void setEnabled(Button b, bool enabled) { (void)b, (void)enabled; }
    virtual void setTextColour(Button b, TColor colour) { (void)b, (void)colour; }

    // Time labels: the cue's length and the time left of the run timer's row.
    virtual void setCueTimeLabel(const QString& text) { (void)text; }
    virtual void setTimeLeftLabel(const QString& text) { (void)text; }
    // The level sliders (0..100), the pan slider (-100..100) and the pan label
    // (its absolute value). The slider-change handlers are held off meanwhile.
    virtual void showLevels(int left, int right, int pan) { (void)left, (void)right, (void)pan; }
    // The animated loop indicator beside the time display.
    virtual void setLoopIndicator(bool running) { (void)running; }
    virtual void setBusyCursor(bool busy) { (void)busy; }
    virtual void focusMain() {}
    // The hot-slide window back to 0 and "00:00".
    virtual void resetHotSlide() {}
    // The cue editor shows the working copy of row `row`, or its start and
    // stop fields.
    virtual void showCueInEditor(int row) { (void)row; }
    virtual void showEditorStartStop(const QString& start, const QString& stop) {
        (void)start, (void)stop;
    }
    // The run timer ticked, or every cue was stopped: what plays may have
    // changed (PlaybackEngine::playingCues()).
    virtual void showPlaying() {}
    // A cue was fired (told to remote peers that asked).
    virtual void cueStarted(int row) { (void)row; }
};
