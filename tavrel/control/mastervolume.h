// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <memory>

namespace audio {
class AudioEngine;
}

// The master output level behind the main window's "Windows Volume" slider,
// in percent.
//
// Contract: available() tells whether there is something to control; when it
// is false, percent() returns -1 and setPercent() changes nothing and returns
// false. setPercent() clamps to 0..100 and sets the system's level to
// trunc(percent / 100 x 65535) on the 0..65535 scale of the original program
// (MasterLevelFromPercent), mapped onto the control's own range; percent()
// reads it back rounded to the nearest whole percent, so that a level set is
// read back unchanged. Neither call blocks for long, prints anything, or
// throws. Main thread only.
//
// Which level the slider takes at start-up ("From Cue File" / "From Program
// Start", settings key SetMVol) is the window's choice, not the control's.
class MasterVolume {
public:
    virtual ~MasterVolume() = default;
    virtual bool available() const = 0;
    virtual int percent() const = 0;
    virtual bool setPercent(int percent) = 0;
    // What the slider's label says ("ALSA Master", "Program output").
    virtual QString name() const = 0;
};

// 0..100 -> 0..65535, truncated.
int MasterLevelFromPercent(int percent);
// 0..65535 -> 0..100, rounded to the nearest.
int PercentFromMasterLevel(int level);

// The ALSA mixer's playback element (by default "Master" of the card
// "default"). Not available when the card, the element or a playback volume
// is missing; ALSA's own error printing is silenced while it looks.
class AlsaMasterVolume : public MasterVolume {
public:
    explicit AlsaMasterVolume(const QString& card = QStringLiteral("default"),
                              const QString& element = QStringLiteral("Master"));
    ~AlsaMasterVolume() override;
    AlsaMasterVolume(const AlsaMasterVolume&) = delete;
    AlsaMasterVolume& operator=(const AlsaMasterVolume&) = delete;

    bool available() const override { return elem_ != nullptr; }
    int percent() const override;
    bool setPercent(int percent) override;
    QString name() const override { return QStringLiteral("ALSA Master"); }

private:
    struct Mixer;
    std::unique_ptr<Mixer> mixer_;
    void* elem_ = nullptr; // snd_mixer_elem_t
    long min_ = 0, max_ = 0;
};

// The audio engine's output gain on every card it has opened: the level of
// this program's sound only. Available once a card is open.
class EngineMasterVolume : public MasterVolume {
public:
    explicit EngineMasterVolume(audio::AudioEngine& engine) : engine_(engine) {}
    bool available() const override;
    int percent() const override;
    bool setPercent(int percent) override;
    QString name() const override { return QStringLiteral("Program output"); }

private:
    audio::AudioEngine& engine_;
};

// The ALSA "Master" control when the machine has one, else the engine's gain.
std::unique_ptr<MasterVolume> makeMasterVolume(audio::AudioEngine& engine);
