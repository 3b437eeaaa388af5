// SPDX-License-Identifier: GPL-3.0-or-later
// End, loop, fade and level events of sound cues; "&Fade", "Fa&de All", the
// automatic fade at the end and the fade displays.
#include "tavrel/playback/playbackengine.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/show/cuelistrow.h"

#include <cmath>

using namespace audio;
using namespace PlayColours;

// Handles sound cues that end, finish a fade or reach a level, and starts the fades themselves.
// fadeOut() registers a slide-done handler and slides the volume down; the fade procedures then
// reset the row and may start the advance timer. Normal and background cues are found through the
// row of their role, independent ones by searching the rows for the source of the event. Handlers
// may wait, which lets other events run, so they clear the row's state before they do.
void PlaybackEngine::finishRow(int r, TColor idle) {
    if (!validRow(r)) return;
    rowState(r).CuePlaying = false;
    setTimeCell(r, QString());
    colour(r, idle);
    st.EndedRow = r;
}

TColor PlaybackEngine::roleColour(Role role) {
    return role == NormalRole       ? TypeColours::SkyBlue
           : role == BackgroundRole ? TypeColours::BackgroundBlue
                                    : TypeColours::Blue;
}

void PlaybackEngine::advanceIfSelected(int r) {
    if (!st.EditorOpen && st.SelRow == r) startAdvTimer();
}

// The advance timer moves on from the row selected now, and from no other:
// when the selection has moved on by the time it trips, it does nothing.
void PlaybackEngine::startAdvTimer() {
    advanceRow_ = st.SelRow;
    timers_.start(AdvTimer);
}

// The selected "Wait for End" control cue moves on when its target ends.
void PlaybackEngine::waitForEndDone(int r) {
    if (!st.ControlCue || !st.WaitForEnd || st.ControlTarget != r || st.EditorOpen) return;
    colour(r, idleColour(r));
    BumpRow(true);
}

void PlaybackEngine::roleEndProc(Role role, Handle channel) {
    const int r = role == NormalRole ? st.NormalRow : st.BackgroundRow;
    // An event of a source that the role no longer plays is stale.
    if (!validRow(r) || rowAudio(r).CueSource != channel) return;
    engine_.stopChannel(rowAudio(r).CueMixer);
    finishRow(r, roleColour(role));
    (role == NormalRole ? st.NormalActive : st.BackgroundActive) = false;
    rowAudio(r).CueSource = 0;
    powerAtStop(role == NormalRole ? st.NormalPower : st.BackgroundPower);
    (role == NormalRole ? st.NormalFaderRow : st.BkgdFaderRow) = -1;
    // NoAdvanceOnce is used up by one end: the row is finished, but neither the advance timer nor
    // a waiting control cue moves on.
    if (st.NoAdvanceOnce) {
        st.NoAdvanceOnce = false;
        return;
    }
    advanceIfSelected(st.EndedRow);
    waitForEndDone(r);
}

void PlaybackEngine::CueEndProc(Handle channel) {
    for (int i = 0; i < rowCount(); ++i) {
        // Finished rows hold source 0, so a zero channel must match nothing.
        if (!channel || rowAudio(i).CueSource != channel) continue;
        engine_.stopChannel(rowAudio(i).CueMixer);
        rowAudio(i).CueSource = 0;
        finishRow(i, TypeColours::Blue);
        if (st.NoAdvanceOnce) {
            st.NoAdvanceOnce = false;
            break;
        }
        advanceIfSelected(i);
        waitForEndDone(i);
    }
}

void PlaybackEngine::CdEndProc(Handle channel) {
    for (int i = 0; i < rowCount(); ++i) {
        if (!channel || rowAudio(i).CueSource != channel) continue;
        if (channels_.CdAutoContinue) {
            const int count = AudioEngine::cdTrackCount(channels_.cdDrive.toStdString());
            if (count > 0) {
                // The tracks go round: with 12 of them, (11 + 1) % 12 goes back to track 0. The
                // row counts as playing throughout, since the return skips finishRow().
                engine_.setCdTrack(channel, (engine_.cdTrack(channel) + 1) % count);
                SetCueTime();
                st.RunTimerRow = i;
                engine_.play(rowAudio(i).CueMixer, true);
                return;
            }
        }
        engine_.stopChannel(rowAudio(i).CueMixer); // its mixer is freed with the stop
        finishRow(i, idleColour(i));
        const QString type = cell(i, Col::CueType).trimmed();
        if (type == QLatin1String("0")) st.NormalActive = false;
        if (type == QLatin1String("1")) st.BackgroundActive = false;
        return;
    }
}

void PlaybackEngine::roleFadeProc(Role role) {
    const bool normal = role == NormalRole;
    const int r = normal ? st.NormalRow : st.BackgroundRow;
    // Both rows are kept in locals because events during the wait below may give the role new
    // ones; the advance test at the end still means the rows that faded.
    const int fader = normal ? st.NormalFaderRow : st.BkgdFaderRow;
    finishRow(r, roleColour(role));
    if (validRow(fader)) {
        colour(fader, idleColour(fader));
        rowState(fader).CuePlaying = false;
    }
    (normal ? st.NormalActive : st.BackgroundActive) = false;
    if (validRow(r)) rowAudio(r).CueSource = 0;
    if (st.SelRow == st.EndedRow) {
        timers_.wait(1200);
        DoRewind();
    }
    powerAtStop(normal ? st.NormalPower : st.BackgroundPower);
    if (!st.EditorOpen && (st.SelRow == r || (fader >= 0 && st.SelRow == fader))) startAdvTimer();
}

void PlaybackEngine::CueFadeProc(Handle channel, SyncHandle s) {
    // The rows are collected before any is changed, as the loop below waits and events run
    // meanwhile may alter the sources.
    std::vector<int> rows;
    for (int i = 0; i < rowCount(); ++i)
        if (channel && rowAudio(i).CueSource == channel) rows.push_back(i);
    for (int i : rows) {
        // Read before it is cleared: a selected row that had already stopped playing does not
        // start the advance on its own account.
        const bool wasPlaying = rowState(i).CuePlaying;
        if (!IsNumeric(cell(i, Col::File))) st.EndedRow = i;
        rowState(i).CuePlaying = false;
        setTimeCell(i, QString());
        colour(i, TypeColours::Blue);
        rowAudio(i).CueSource = 0;
        if (st.SelRow == st.EndedRow) {
            timers_.wait(1200);
            DoRewind();
        }
        // A control cue's File cell holds its target counted from 1, so 5 there matches i = 4. The
        // control cue then advances when its target has faded.
        const bool controlOnI = st.ControlCue && cellInt(st.SelRow, Col::File) == i + 1;
        if (!st.EditorOpen && ((i == st.SelRow && wasPlaying) || controlOnI)) startAdvTimer();
        LogAt(2, "End fade " + QString::number(i + 1) + " for " + QString::number(s));
    }
}

// Unlike a finished fade, this leaves the role's cue playing with its source and active flag; only
// the row that changed the level is finished, and it alone can start the advance.
void PlaybackEngine::roleLevelProc(Role role) {
    const bool normal = role == NormalRole;
    const int r = normal ? st.NormalRow : st.BackgroundRow;
    const int fader = normal ? st.NormalFaderRow : st.BkgdFaderRow;
    powerAtStop(normal ? st.NormalPower : st.BackgroundPower);
    st.EndedRow = r;
    colour(r, Green);
    if (validRow(fader)) {
        colour(fader, idleColour(fader));
        rowState(fader).CuePlaying = false;
        setTimeCell(fader, QString());
    }
    if (!st.EditorOpen && fader >= 0 && st.SelRow == fader) startAdvTimer();
}

void PlaybackEngine::CueLevelProc(Handle channel, SyncHandle s) {
    // Searches from the bottom and handles the first match only, whereas CueFadeProc() treats
    // every row with the source.
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (!channel || rowAudio(i).CueSource != channel) continue;
        colour(i, TypeColours::Blue);
        rowState(i).CuePlaying = false;
        setTimeCell(i, QString());
        advanceIfSelected(i);
        LogAt(2, "End cue fade " + QString::number(i + 1) + " for " + QString::number(s));
        return;
    }
}

// Second stage of an extended fade: the last 30 % of the time from a
// twentieth of the level to silence.
void PlaybackEngine::extFadeProc(Role role, Handle channel, SyncHandle s) {
    // Indexed by role, so the order must follow the Role enum.
    const Handler fade[] = {Handler::NormalFade, Handler::BkgdFade, Handler::CueFade};
    sync(channel, SyncType::Slide, 0, fade[role]);
    // FadeOutTime is in tenths of a second, so 30 ms for each is 30 %: a value of 50 (5 s) gives
    // 1500 ms.
    slide(channel, Attribute::Volume, -1, std::max(st.FadeOutTime * 30, 1));
    if (role == IndependentRole)
        LogAt(2,
              "Extended cue fade " + QString::number(st.SelRow + 1) + " for " + QString::number(s));
}

void PlaybackEngine::fadeOut(Handle source, int ms, SyncHandle* store) {
    // Registered before the slide starts, so that even the shortest slide finds its handler in
    // place.
    const SyncHandle h = sync(source, SyncType::Slide, 0, fadeHandlerFor(source));
    if (store) *store = h;
    // A fade time of 0 becomes 1 ms, so the cue still ends through the slide and its handler,
    // which resets the row.
    slide(source, Attribute::Volume, -1, std::max(ms, 1));
}

void PlaybackEngine::ResetNormFade() {
    view_.setTextColour(PlaybackView::Button::Fade, Maroon);
    st.NormalActive = false;
}

void PlaybackEngine::ResetBkgdFade() {
    view_.setTextColour(PlaybackView::Button::Fade, Maroon);
    st.BackgroundActive = false;
}

void PlaybackEngine::btnQFadeClick() {
    if (st.VideoCue) {
        if (links_.video) links_.video->fadeVideo();
        if ((st.VideoKind == 4 || st.VideoKind == 5) && st.AdvanceCode == 3) BumpRow(true);
        return;
    }
    // On a control cue the target is faded, with the target's own fade time, while the sync handle
    // is kept in the state of the selected row.
    const int a = st.ControlCue ? st.ControlTarget : st.SelRow;
    if (!mixerPlaying(a)) return;
    stopEditorFade();
    st.FadeInOn = false;
    // Tenths of a second. A negative value also asks for the automatic end fade, so only its size
    // counts here: -25 fades over 2500 ms.
    const int ms = std::abs(cellInt(a, Col::FadeTime)) * 100;
    fadeOut(rowAudio(a).CueSource, ms, &rowState(st.SelRow).CueFadeSync);
    // Advance code 3 moves the list on while the fade is still running.
    if (st.AdvanceCode == 3) BumpRow(true);
}

void PlaybackEngine::FadeAllClick() {
    stopEditorFade();
    st.FadeInOn = false;
    // A wait cue still counting would otherwise move the list on during the fade.
    timers_.stop(DelayTimer);
    for (int i = 0; i < rowCount(); ++i)
        if (mixerPlaying(i) && rowAudio(i).CueSource)
            fadeOut(rowAudio(i).CueSource, fadeDur() * 100, nullptr);
    if (st.HasVideoCues && links_.video) links_.video->fadeAllVideo();
    // Waits in whole seconds: 10 tenths give 1000 ms, while 25 give 2.5, which rounds to the even
    // 2 and waits 2000 ms.
    timers_.wait(int(RoundHalfEven(fadeDur() * 100 / 1000.0)) * 1000);
    // Events ran during the wait and may have started the editor fade again.
    stopEditorFade();
}

bool PlaybackEngine::FindCross() const {
    // Rows above the selection do not count; a negative selection searches from the top.
    for (int r = std::max(st.SelRow, 0); r <= st.LastRow && r < rowCount(); ++r)
        if (cell(r, Col::XFade) == QLatin1String("1")) return true;
    return false;
}

// The automatic fade near the end; true when it started.
bool PlaybackEngine::autoFadeTick(int i, double elapsed) {
    const Handle src = rowAudio(i).CueSource;
    const int fadeTime = cellInt(i, Col::FadeTime);
    // Only a negative FadeTime asks for the automatic fade.
    if (fadeTime >= 0 || !src) return false;
    // A playlist fades at the end of its last entry only; a looping one never.
    if (isPlaylistRow(i) && (!lastEntryPlays(i) || cell(i, Col::Loop) == QLatin1String("1")))
        return false;
    // The size of FadeTime says how long before the end the fade begins: with -50, a cue of 60 s
    // starts fading once 55 s have elapsed.
    if (std::abs(fadeTime) / 10.0 < rowAudio(i).CueLength - elapsed) return false;
    // The time test stays true on the following ticks, so a slide already under way must not be
    // started afresh.
    if (engine_.isSliding(src, Attribute::Volume)) return false;
    // The fade lasts for the FadeDur option; the cue's FadeTime only set its beginning.
    fadeOut(src, fadeDur() * 100, nullptr);
    if (st.AdvanceCode == 3 && !st.NoAdvanceOnce && i == st.SelRow) BumpRow(false);
    return true;
}

// There is one countdown at a time: a new call takes over the row and the count of the one before.
void PlaybackEngine::startFadeCountdown(int row, int seconds) {
    fadeCountRow_ = row;
    fadeCountSeconds_ = seconds;
    fadeCount_ = 0;
    timers_.start(FadeDisplay);
}

void PlaybackEngine::Fadedisp() {
    ++fadeCount_;
    // With 3 seconds the first tick shows 2, the second 1, and the third clears the cell and stops
    // the timer.
    if (fadeCount_ < fadeCountSeconds_) {
        setTimeCell(fadeCountRow_, QString::number(fadeCountSeconds_ - fadeCount_));
        return;
    }
    timers_.stop(FadeDisplay);
    setTimeCell(fadeCountRow_, QString());
}

void PlaybackEngine::startEditorFade() {
    editorFadeElapsed_ = 0;
    timers_.start(EditorFade);
}

void PlaybackEngine::stopEditorFade() {
    timers_.stop(EditorFade);
    editorFadeElapsed_ = 0;
}

void PlaybackEngine::editorFadeTick() {
    editorFadeElapsed_ += 100;
    float pan = 0, volume = 0;
    // The levels shown are read from the running slide. If they cannot be read, the display is
    // skipped but the time still counts, so Pause is enabled at the end all the same.
    if (engine_.getAttribute(channels_.CurSource, Attribute::Pan, &pan) &&
        engine_.getAttribute(channels_.CurSource, Attribute::Volume, &volume)) {
        int l = 0, r = 0;
        CalcLRFromPanAndVolume(pan, volume, l, r);
        st.PanSlider = int(RoundHalfEven(double(pan) * 100));
        view_.showLevels(l, r, st.PanSlider);
        if (validRow(st.SelRow)) rowAudio(st.SelRow).CueBalance.store(st.PanSlider);
    }
    // FadeInTime is in tenths of a second: 20 ends after 2000 ms, which is 20 ticks.
    if (editorFadeElapsed_ >= st.FadeInTime * 100) {
        stopEditorFade();
        view_.setEnabled(PlaybackView::Button::Pause, true);
    }
}
