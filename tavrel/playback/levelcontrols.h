// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audioengine.h"

#include <QString>

class PlaybackEngine;
class ChannelSetup;
class CueData;
class CueFile;

// What the two level sliders (0..100) and the pan slider (-100..100) show;
// the pan label shows the pan's absolute value.
struct SliderValues {
    int left = 0, right = 0;
    int pan = 0;
    bool operator==(const SliderValues&) const = default;
};

// The core of the main window's level controls: what a slider move does to
// the current cue's sound and what the sliders then show, and saving the
// levels into the show.
//
// The window keeps the widgets and the guards (SliderGuard, PanGuard: set
// while the window itself moves a slider, so that the handlers below are not
// called for that move) and calls, for the operator's moves:
//   left level slider:  show(RxSlider1Change(left, right, linked))
//   right level slider: show(RxSlider2Change(right, left, linked))
//   pan slider:         uncheck "Linked"; show(Pan1Change(pan, left, right))
//   right button released on a level slider, not in "Theatre": SaveVol(file, left, right)
//   Alt+Up / Alt+Down:  left := AltStep(left, up), and the right one too when
//                       not linked (these moves are the operator's: the
//                       change handlers run)
//   mouse wheel:        value := wheel.turn(value, up) (SliderWheel)
// where show() sets all three sliders with both guards set, and the level
// labels read levelLabel(value).
class LevelControls {
public:
    LevelControls(PlaybackEngine& playback, ChannelSetup& channels, audio::AudioEngine& engine,
                  CueData& data);

    // A level slider moved: with "Linked" the other one follows; then NewVol.
    SliderValues RxSlider1Change(int left, int right, bool linked);
    SliderValues RxSlider2Change(int right, int left, bool linked);
    // The levels applied at once to the current source (its volume and pan
    // attributes); the pan slider and the balance of the selected cue follow.
    SliderValues NewVol(int left, int right);
    // The pan slider moved: it acts through the selected cue's balance, and
    // the level sliders show the louder level on one side and the pan's share
    // of it on the other. The source's volume and pan are not touched.
    SliderValues Pan1Change(int pan, int left, int right);

    enum class SaveResult { NotSounding, Declined, Saved, Failed };
    // Saves the sliders as the levels of the sounding cue (the target of a
    // selected control cue, else the selected cue) after asking: its second
    // levels, and its start levels too when it has no fade-in. The record is
    // rewritten in place in the open cue file, then the cue table follows. A
    // failed write is reported and leaves the table as it was.
    SaveResult SaveVol(CueFile& file, int left, int right);

    // The text of a level slider's label: with the logarithmic curve the
    // level in dB below full (value - 100).
    static QString levelLabel(int value, bool logCurve) {
        return QString::number(logCurve ? value - 100 : value);
    }
    // Alt+Up / Alt+Down on a level slider: 5 up (below 96) or down (above 4).
    static int AltStep(int value, bool up);

private:
    PlaybackEngine& playback_;
    ChannelSetup& channels_;
    audio::AudioEngine& engine_;
    CueData& data_;
};

// The mouse wheel over a level slider. Each notch adds WheelStep to WheelSum;
// at 0.99 the slider moves by one and the sum starts again. WheelStep is
// 1 / (lines - 1) for a system that scrolls 2 or more lines per notch, else 1.
class SliderWheel {
public:
    explicit SliderWheel(int scrollLines)
        : step_(scrollLines >= 2 ? 1.0 / (scrollLines - 1) : 1.0) {}
    // One notch over a slider at `value` (0..100): its new value.
    int turn(int value, bool up);
    double step() const { return step_; }

private:
    double step_;
    double sum_ = 0;
};
