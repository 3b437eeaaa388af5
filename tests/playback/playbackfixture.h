// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "support/testdir.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuelistrow.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// What the window would show, recorded. Every entry is stamped with the
// stepped clock ("1230 colour 4 00ff00").
struct RecordingView : PlaybackView {
    const TimerList* clock = nullptr;
    QStringList log;
    std::map<int, TColor> colours;
    std::map<int, QString> cells;
    std::map<Button, bool> enabled;
    QString caption, cueTime, timeLeft;
    int selected = -1, top = 0;
    bool fits = true;
    int left = -1, right = -1, pan = 0;

    void note(const QString& s) { log << QString::number(clock ? clock->now() : 0) + " " + s; }
    void setRowColour(int row, TColor c) override {
        colours[row] = c;
        note(QString("colour %1 %2").arg(row).arg(c, 6, 16, QChar('0')));
    }
    void setTimeCell(int row, const QString& text, TColor) override { cells[row] = text; }
    void selectRow(int row) override {
        selected = row;
        note(QString("select %1").arg(row));
    }
    int topRow() const override { return top; }
    void setTopRow(int row) override { top = row; }
    bool allRowsFit() const override { return fits; }
    void setPlayCaption(const QString& c) override {
        caption = c;
        note("caption " + c);
    }
    void setEnabled(Button b, bool on) override { enabled[b] = on; }
    void setCueTimeLabel(const QString& t) override { cueTime = t; }
    void setTimeLeftLabel(const QString& t) override { timeLeft = t; }
    void showLevels(int l, int r, int p) override { left = l, right = r, pan = p; }

    // The entries that contain `what`, without their time stamps.
    QStringList entries(const QString& what) const;
    // Time stamp of the first entry equal to `what` (after its stamp), -1 if none.
    long long timeOf(const QString& what) const;
};

struct FakeMidi : MidiOut {
    std::vector<std::array<int, 3>> sent;
    std::vector<std::vector<uint8_t>> sysex;
    void sendShort(uint8_t s, uint8_t d1, uint8_t d2) override { sent.push_back({s, d1, d2}); }
    void sendSysex(const std::vector<uint8_t>& bytes) override { sysex.push_back(bytes); }
};
struct FakeLighting : LightingLink {
    QStringList sent;
    std::function<void()> onSend;
    void send(const QString& t) override {
        sent << t;
        if (onSend) onSend();
    }
};
struct FakeOsc : OscOut {
    QStringList sent;
    void sendMessage(const QString& a, const QString& t) override { sent << a + " " + t; }
    void sendMessages(const std::vector<OscOutMessage>& messages) override {
        for (const OscOutMessage& m : messages)
            sent << OscCueText::describe(m);
    }
};
struct FakePower : PowerControl {
    QStringList switched;
    void DoPower(const QString& address, bool on) override {
        switched << address + (on ? " on" : " off");
    }
};

// Column values of a test cue; everything else gets the defaults of a new cue.
using CueFields = std::map<int, QString>;

// The playback engine on a stereo null card with a stepped clock. The test
// moves time with run(ms) (by the clock): every 10 ms it pulls 441 frames (kept in `heard`),
// advances the timers and delivers the audio events. Waits inside the engine
// move time the same way.
class PlaybackTest : public testing::Test {
protected:
    PlaybackTest();
    ~PlaybackTest() override;

    // Builds the show from the rows and tells the engine it was read.
    void load(const std::vector<CueFields>& rows);
    void select(int row) {
        view.selectRow(row);
        pb->gridSelect(row);
    }
    void run(int ms);
    void runUntil(const std::function<bool()>& done, int limitMs);

    // What was heard: the left/right sample at a time (ms from the start).
    long long frameAt(double ms) const { return (long long)(ms * 44.1 + 0.5); }
    float left(long long frame) const { return heard[size_t(frame) * 2]; }
    float right(long long frame) const { return heard[size_t(frame) * 2 + 1]; }
    // Peak of |left| over [fromMs, toMs).
    float peak(double fromMs, double toMs) const;
    // First frame from `fromMs` on whose left sample is not 0, -1 if none.
    long long firstSound(double fromMs) const;
    // Frame of the source heard at `ms` (index files).
    long long sourceFrameAt(double ms) const { return FrameOf(left(frameAt(ms))); }

    QString indexWav(const QString& name, double seconds) {
        return writeIndexWav(dir, name, int(seconds * 44100));
    }
    QString constWav(const QString& name, double seconds, float value = 0.5f) {
        return writeConstWav(dir, name, int(seconds * 44100), value);
    }
    bool playing(int row) { return pb->rowState(row).CuePlaying; }
    TColor colourOf(int row) { return view.colours.count(row) ? view.colours[row] : 0xDEADu; }

    TestDir dir;
    ScopedScriptedDialogs dialogs;
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<audio::AudioEngine> engine;
    audio::NullDevice* device = nullptr;
    std::unique_ptr<ChannelSetup> channels;
    CueData data;
    RecordingView view;
    TimerList timers{TimerList::Clock::Stepped};
    FakeMidi midi;
    FakeLighting lighting;
    FakeOsc osc;
    FakePower power;
    std::unique_ptr<PlaybackEngine> pb;
    std::vector<float> heard;
};

namespace Colours {
constexpr TColor Lime = 0x00FF00;
constexpr TColor Green = 0x008000;
constexpr TColor SkyBlue = TypeColours::SkyBlue;
constexpr TColor BackgroundBlue = TypeColours::BackgroundBlue;
constexpr TColor Blue = TypeColours::Blue;
constexpr TColor WaitOrange = TypeColours::IndependentWaitOrange;
} // namespace Colours
