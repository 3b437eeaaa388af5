// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/editoraudition.h"

#include "common/numeric.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/playback/timerlist.h"

#include <cmath>

using namespace audio;

namespace {
constexpr std::array<int, 5> EqCentres = {80, 250, 1000, 4000, 8000};
// Integer division drops the remainder: a level of 32768 reads as 99, and anything below 328 as 0.
constexpr int LevelPerMeterUnit = 328; // 32768 / 100, as the meters read it
} // namespace

EditorAudition::EditorAudition(PlaybackEngine& playback, ChannelSetup& channels,
                               AudioEngine& engine, TimerList& timers)
    : playback_(playback), channels_(channels), engine_(engine), timers_(timers) {}

// Read afresh on each call, so the controls act on whichever row is selected at that moment, not
// on the row last given to test().
int EditorAudition::row() const {
    return playback_.st.SelRow;
}

bool EditorAudition::test(int row, const std::function<void(int)>& select) {
    if (row < 0 || row >= playback_.rowCount()) return false;
    select(row);
    // Preparation may finish later than the call to select(), so timers_ does the waiting in steps
    // of 10 ms. The count adds up the requested waits, not clock time: 5000 / 10 gives 500 passes
    // at most.
    for (int waited = 0; !playback_.st.SelectReady && waited < SelectWaitMs; waited += 10)
        timers_.wait(10);
    // After a timeout the flag is still false. Setting it here lets the audition go on to the
    // fault check and the play.
    playback_.st.SelectReady = true;
    if (playback_.st.CueFault) return false;
    // Set only once the cue has passed the fault check, so a refused row does not leave the flag
    // behind for a later play, and before PlayaFile so that it is in place for this one.
    playback_.st.NoAdvanceOnce = true;
    playback_.PlayaFile(QStringLiteral("edit test"));
    return true;
}

void EditorAudition::stop() {
    playback_.StopPlay(row());
}

std::optional<EditorAudition::Meters> EditorAudition::meters() const {
    if (row() < 0 || row() >= playback_.rowCount()) return std::nullopt;
    const Handle mixer = playback_.rowAudio(row()).CueMixer;
    Levels levels;
    // A paused or stalled mixer also gives no meters, because only Playing is accepted.
    if (engine_.isActive(mixer) != Active::Playing || !engine_.level(mixer, &levels))
        return std::nullopt;
    return Meters{levels.left / LevelPerMeterUnit, levels.right / LevelPerMeterUnit};
}

void EditorAudition::setLevels(int left, int right, bool balance) {
    if (row() < 0 || row() >= playback_.rowCount()) return;
    RowAudio& ra = playback_.rowAudio(row());
    float pan = 0, volume = 0;
    CalcPanAndVolume(left, right, pan, volume);
    engine_.setAttribute(ra.CueSource, Attribute::Pan, pan);
    engine_.setAttribute(ra.CueSource, Attribute::Volume, volume);
    // Pan -0.5 is stored as -50. Only the start pair gets here; the end pair changes the sound
    // heard and leaves the stored balance alone.
    if (balance) ra.CueBalance.store(int(std::lround(pan * 100.0f)));
}

void EditorAudition::setStartLevels(int left, int right) {
    setLevels(left, right, true);
}

void EditorAudition::setEndLevels(int left, int right) {
    setLevels(left, right, false);
}

void EditorAudition::setEq(int band, int gain) {
    if (band < 1 || band > 5 || row() < 0 || row() >= channels_.rowCount()) return;
    // SetEq takes a band, a centre and a gain but no row, so the channel setup has to be pointed
    // at the selected row first.
    channels_.SelRow = row();
    channels_.SetEq(band, EqCentres[size_t(band - 1)], gain);
}

void EditorAudition::setReverbMix(int value) {
    if (row() < 0 || row() >= playback_.rowCount()) return;
    const FxHandle fx = playback_.rowAudio(row()).CueFx[5];
    ReverbParams p;
    // Reading the current parameters first keeps the other reverb settings as they are when the
    // whole set is written back. If they cannot be read, nothing is changed.
    if (!engine_.getReverb(fx, &p)) return;
    const double v = std::clamp(value, -20, 0);
    // The cubic curve gives fine steps near 0 and coarse ones near the dry end: -10 gives 0.012 *
    // -1000 = -12 dB.
    p.reverbMix = float(0.012 * v * v * v); // -96 dB at -20, 0 dB at 0
    engine_.setReverb(fx, p);
}

void EditorAudition::setReverbTime(int ms) {
    if (row() < 0 || row() >= playback_.rowCount()) return;
    const FxHandle fx = playback_.rowAudio(row()).CueFx[5];
    ReverbParams p;
    if (!engine_.getReverb(fx, &p)) return;
    p.reverbTime = float(std::clamp(ms, 1, 3000));
    engine_.setReverb(fx, p);
}
