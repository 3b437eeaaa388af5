// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/playback/playlistreader.h"

#include <QChar>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// The entry of a playlist cue after the one that plays, read when that one
// started and opened off the main thread, then added behind it to the row's
// mixer so that it follows sample by sample.
struct NextEntry {
    std::optional<QString> entry; // none: the playing entry is the last
    QString path;                 // the existing file; empty when missing
    std::future<std::unique_ptr<audio::Decoder>> opening;
    audio::Handle source = 0; // waiting in the row's mixer
    audio::SyncHandle endSync = 0;
    std::array<audio::FxHandle, 6> fx{};
};

// Run-time state of one row besides its audio (RowAudio): whether it sounds,
// and the events registered for it. Kept at a stable address: the loop seek
// on the mix thread reads loopFrame.
struct RowState {
    bool CuePlaying = false;
    audio::SyncHandle CueEndSync = 0;  // end, stop position or "Wait for End"
    audio::SyncHandle CueFadeSync = 0; // extended fade, "&Fade"
    audio::SyncHandle CueLoopSync = 0; // loop back to the start time
    std::atomic<int64_t> loopFrame{0}; // where the loop goes back to
    // A playlist cue: its entries (from the load until its last entry ended),
    // the card its mixers go to, and whether a later entry than the first
    // plays (from its start, not from the cue's start time).
    std::unique_ptr<PlaylistReader> playlist;
    int playlistCard = 0;
    bool laterEntry = false;
    QString entryName;               // the file name of the entry that plays
    std::unique_ptr<NextEntry> next; // read ahead; null until then
};

// A power action of a role: character "1".."4" and the device address.
struct PowerAction {
    QChar action;
    QString address;
    bool onAtStart() const { return action == '1'; }
    bool offAtStart() const { return action == '2'; }
    bool onAtStop() const { return action == '3'; }
    bool offAtStop() const { return action == '4'; }
};

// The current cue and the roles: one instance, owned by the playback engine.
struct CueState {
    int SelRow = 0;
    int LastRow = -1;
    int NormalRow = -1, BackgroundRow = -1, IndependentRow = -1;
    bool NormalActive = false, BackgroundActive = false;
    int EndedRow = -1;
    int LastPlayedRow = -1;
    QString CurType;
    bool VideoCue = false;
    int VideoKind = 0;
    bool ControlCue = false;
    bool CueFault = false;
    int FadeMs = 0;
    int FadeInTime = 0, FadeOutTime = 0;
    bool FadeInOn = false;
    bool LoopCue = false, AutoFade = false, AutoPlayCue = false, WaitForEnd = false;
    int AdvanceCode = 0;
    double StartTime = 0, StopTime = 0;
    int ControlTarget = -1;
    double TimeOffset = 9999999;
    int TimeOffsetTenths = 0;
    int TimeRefRow = -1;
    PowerAction NormalPower, BackgroundPower;
    bool HasPowerCues = false;
    bool HasVideoCues = false;
    int SpeakerMask = 0;
    bool MonoMode = false;
    int CueAction = 0;
    bool EditorOpen = false;
    bool NoAdvanceOnce = false;
    bool SelectReady = true;
    audio::SyncHandle NormalEndSync = 0, BkgdEndSync = 0;
    int NormalFaderRow = -1, BkgdFaderRow = -1;
    float PausedVolume = 0, PausedPan = 0;
    bool CheckRunning = false;
    bool LightDone = true;
    // A lighting "play" cue waiting for "done": its row (-1: none), how long
    // it has waited, and whether Stop All (or the close) ended the wait.
    int LightWaitRow = -1;
    int LightWaitMs = 0;
    bool WaitStopped = false;
    // The last GO that could not fire its cue (-1: none), and why: shown in
    // the Playing panel until the next GO or Stop All.
    int FailedRow = -1;
    QString FailedTitle;
    int RunTimerRow = -1;
    int TopRow = 0;
    int PanSlider = 0; // the main window's pan slider, -100..100
    // The prepared MIDI message (valid only when the text was accepted).
    bool MidiValid = false;
    std::uint8_t MidiStatus = 0, MidiData1 = 0, MidiData2 = 0;
    std::vector<std::uint8_t> MidiSysex; // an MSC cue's message; empty: the short message
};
