// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audioengine.h"

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct Settings;

// What the set-up of a sound cue reads from the current cue's working copy
// (filled from the selected row by the playback engine, or by the editor).
struct CueSettings {
    int LevelL = 100, LevelR = 100; // start levels, 0..100
    std::array<int, 5> Eq{};        // gains in dB for 80, 250, 1000, 4000, 8000 Hz
    int Reverb1 = -20;              // reverb amount, -20 (dry) .. 0
    int Reverb2 = 1000;             // reverb time in ms
    QString StartTime = "0";        // cue table texts, seconds
    QString StopTime = "0";         // "0" or "-1": the end of the file
    QString CurType = "0";          // "0" Normal, "1" Background, "2" Independent
    int SpeakerMask = 0;            // see SpeakerMatrix()
    bool MonoMode = false;          // play the file folded to mono
    int AdvanceCode = 0;            // 1 = advance at the end (CD tracks continue)
    int PanSlider = 0;              // the main window's pan slider, -100..100
};

// The audio of one cue row.
struct RowAudio {
    audio::Handle CueSource = 0;            // decoding source
    audio::Handle CueMixer = 0;             // the row's own mixer (what is played)
    std::array<audio::FxHandle, 6> CueFx{}; // five EQ bands, then the reverb
    double CueLength = 0;                   // playing length in seconds
    std::atomic<int> CueBalance{0};         // -100 (left) .. 100 (right), read by the balance DSP
    audio::DspHandle CueDsp = 0;
    audio::DspProc CueDspProc = nullptr;
};

// Balance on float frames: b < 0 lowers the right side, b > 0 the left, of
// every pair of channels. `user` is the row's RowAudio.
void BalanceDsp(audio::DspHandle, audio::Handle, float* samples, int frames, int channels,
                void* user);
// Mono fold-down: every channel of a frame becomes the mean of the frame; a
// one-channel source passes unchanged (it is mono already).
void MonoDsp(audio::DspHandle, audio::Handle, float* samples, int frames, int channels, void*);

// Levels <-> pan and volume.
void CalcPanAndVolume(int l, int r, float& pan, float& volume);
void CalcLRFromPanAndVolume(float pan, float volume, int& l, int& r);

// The routing of a source of `sourceChannels` to a mixer of `speakers`
// outputs: speakers rows by source-channel columns.
// Mask values 1, 2, 4, 8 pick the speaker pairs "Front" (outputs 0-1),
// "Center" (2-3), "Rear" (4-5) and "7.1 Rear" (6-7), a pair only when the
// card has it; 0 means all pairs for mono and stereo sources and channel for
// channel for larger ones. A mask of 16 and above picks single speakers:
// value 16 << i is output i; the source is folded to mono onto each.
std::vector<float> SpeakerMatrix(int sourceChannels, int speakers, int mask);
// The speaker flags a CD track would get from the mask (kept for the editor
// and the log; our engine routes CD tracks by matrix as well).
uint32_t SpeakerFlagsFor(int mask, int speakers);
// The mask by which a CD track is routed: a pair mask on a stereo card, and
// mask 0, play through the front pair.
int CdRoutingMask(int mask, int speakers);

// Length in seconds truncated to hundredths.
double fixfilelength(const audio::AudioEngine& engine, audio::Handle channel);

// Starts the audio at program start: the card `Device`, the period length
// `BufferLen`, the volume curve and the output level `BassLevel`. A card
// that cannot be opened is reported and the program goes on without sound.
// Returns the card's speaker count (0 without sound).
int StartAudio(audio::AudioEngine& engine, const Settings& settings);

// Sets up sound cues: opens the file of the selected row as a source with
// its effects, level and balance, and plugs it into a mixer of its own that
// routes it to the chosen speakers.
class ChannelSetup {
public:
    explicit ChannelSetup(audio::AudioEngine& engine);

    // Per-row state, recreated (cleared) when a show is read.
    void resizeRows(int rows);
    int rowCount() const { return int(rows_.size()); }
    RowAudio& row(int r) { return *rows_[size_t(r)]; }
    // Takes row r's audio out (its cue sounds on, the mix thread still uses
    // it); the row gets a fresh one.
    std::unique_ptr<RowAudio> takeRow(int r);

    CueSettings cue; // the working copy of the current cue
    int SelRow = 0;
    int VolumeCurve = 0; // 0 Linear, 1 Logarithmic, 2 Extended Fade

    audio::Handle CurSource = 0, CurMixer = 0;
    audio::Handle NormalSource = 0, BackgroundSource = 0;
    bool CdTrackCue = false, PlaylistCue = false, CdAutoContinue = false;
    // Loading reports nothing: a cue measured while it is selected, whose
    // load right after reports what is wrong.
    bool Quiet = false;

    // Hooks for the parts that come with the playback engine.
    // A playlist cue (".m3u"): the existing file of its first entry, or empty.
    std::function<QString(const QString& playlist)> playlistEntry;
    audio::SyncProc cdEndProc = nullptr; // end of a CD track
    void* cdEndUser = nullptr;
    QString cdDrive; // empty: the default drive; or a BIN/CUE image

    void LoadBass(const QString& Filename);
    // Opens the next entry of a playlist cue (the existing `file` that the
    // playlist's `entry` names) for row SelRow with the working copy's
    // settings, as LoadBass does (effects, levels, DSPs, its own mixer);
    // CueLength is the entry's length (to the hundredth, as the run timer
    // counts it for the first entry). `opened`: the file opened already, if
    // it was. Returns the source, or 0 after reporting a file that cannot be
    // played.
    audio::Handle LoadEntry(const QString& file, const QString& entry,
                            std::unique_ptr<audio::Decoder> opened = nullptr);
    // A playlist's next entry, opened ahead (`decoder`), set up as LoadEntry
    // would for row SelRow but added to the row's mixer behind the entry that
    // plays, to follow it sample by sample at its end. The row keeps its
    // current effects; the new source's go to `fx`. Returns the source, or 0.
    audio::Handle LoadFollower(std::unique_ptr<audio::Decoder> decoder,
                               std::array<audio::FxHandle, 6>& fx);
    void SetParams(audio::Handle chan);
    void SetEq(int Band, int Center, int Gain);
    void SetMixer();
    // Selects card index+1 (opening it the first time). Returns the speaker
    // count, or -1 when the card cannot be opened (reported), 0 for "Slave Video".
    int SetSpeakers(int cardIndex, const QString& cardName);
    // Options > Set Volume Curve: Linear and Logarithmic take effect at once.
    void SetVolumeCurve(int curve);

    static QString SpeakerGroupTitle(int speakers) {
        return QStringLiteral("Speakers (%1)").arg(speakers);
    }

private:
    audio::Handle openSource(const QString& Filename, bool* cd);
    audio::Handle openEntry(const QString& file);
    bool setUp(bool cd);
    double cueLength(audio::Handle source) const;
    int mixerSpeakers() const;

    audio::AudioEngine& engine_;
    std::vector<std::unique_ptr<RowAudio>> rows_;
};
