// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audioengine.h"

#include <functional>
#include <optional>

class ChannelSetup;
class PlaybackEngine;
class TimerList;

// What the cue editor asks of the playback engine while a cue is open: the
// audition ("&Test" and "&Stop"), the two meters, and the level, equaliser
// and reverb controls heard at once on the selected row's sound.
class EditorAudition {
public:
    static constexpr int MeterPeriodMs = 45;
    static constexpr int SelectWaitMs = 5000;

    EditorAudition(PlaybackEngine& playback, ChannelSetup& channels, audio::AudioEngine& engine,
                   TimerList& timers);

    // Selects and prepares `row` through `select` (the list's own selection,
    // as a click does), waits for the selection to be ready (5 s at most),
    // and unless the cue is faulty plays it with the reason "edit test" and
    // no advance afterwards. True when it was played (false: no such row, or
    // a faulty cue).
    bool test(int row, const std::function<void(int)>& select);
    // Stops the selected row.
    void stop();

    // The meters, 0..100 each, while the selected row's sound plays; none
    // once it has stopped or ended.
    struct Meters {
        int left = 0, right = 0;
    };
    std::optional<Meters> meters() const;

    // The start pair as pan and volume on the sound heard; the row's balance
    // follows the pan.
    void setStartLevels(int left, int right);
    // The end pair as pan and volume on the sound heard.
    void setEndLevels(int left, int right);
    // Band 1..5 (80, 250, 1000, 4000, 8000 Hz), gain in dB.
    void setEq(int band, int gain);
    // The reverb mix slider, -20 (dry) .. 0, and the reverb time in ms.
    void setReverbMix(int value);
    void setReverbTime(int ms);

private:
    void setLevels(int left, int right, bool balance);
    int row() const;

    PlaybackEngine& playback_;
    ChannelSetup& channels_;
    audio::AudioEngine& engine_;
    TimerList& timers_;
};
