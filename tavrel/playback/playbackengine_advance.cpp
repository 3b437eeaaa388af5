// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic advance, the wait-cue delay and the run timer.
#include "tavrel/playback/playbackengine.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/show/cuelistrow.h"

#include <cmath>

using namespace audio;
using namespace PlayColours;

// Moves the selection on through the cue list and keeps the time cells of playing cues current.
// The advance timer, the end of a wait cue and the end of a video all lead to BumpRow(), which
// selects the next row through CueListClicked(). The advance timer belongs to the row in
// advanceRow_, so a trip after the selection has moved does nothing. The run timer's tick walks
// the rows, fires a cue that is due at a time offset, starts the automatic end fade, and stops its
// own timer once no row plays.
void PlaybackEngine::BumpRow(bool wait) {
    if (st.SelRow >= st.LastRow) return;
    if (wait && options.BumpWait > 0) timers_.wait(options.BumpWait);
    // Events run during the wait and may have moved the selection to the last row, so the limit is
    // tested again.
    if (st.SelRow >= st.LastRow) return;
    st.SelRow += 1;
    gridRow_ = st.SelRow;
    view_.selectRow(st.SelRow);
    CueListClicked();
    if (wait) Scroll();
}

void PlaybackEngine::Scroll() {
    // One row per call at most: with TopRow 0 the list stays put up to SelRow 10 and moves to
    // TopRow 1 at SelRow 11.
    if (st.TopRow + 10 < st.SelRow && !view_.allRowsFit()) {
        st.TopRow += 1;
        view_.setTopRow(st.TopRow);
    }
}

bool PlaybackEngine::idle() const {
    if (!st.SelectReady || timers_.active(AdvTimer) || timers_.active(DelayTimer)) return false;
    return std::none_of(rows_.begin(), rows_.end(), [](const auto& r) { return r->CuePlaying; });
}

void PlaybackEngine::AdvTimerTimer() {
    if (st.EditorOpen) return;
    const int r = st.SelRow;
    if (r != advanceRow_) {
        // Started for a row that is no longer selected (a level reached while
        // its "Adv at Start" control cue moved the list on): not ours to move.
        LogAt(1, "Adv Timer passed: row " + QString::number(advanceRow_ + 1) + " is not selected");
        return;
    }
    if (st.VideoCue) {
        if (links_.video && links_.video->advanceAfterEnd(r, st.AdvanceCode)) BumpRow(false);
    } else if (st.AdvanceCode == 1) {
        BumpRow(false);
    }
    if (st.SelRow == r && st.TimeOffset == 9999999) {
        timers_.wait(1200);
        DoRewind();
    }
    LogAt(1, "Adv Timer tripped");
}

void PlaybackEngine::AdvAtend(bool master) {
    if (!st.VideoCue || st.EditorOpen || !links_.video) return;
    const bool atStart = cell(st.SelRow, Col::File) == links_.video->startPositionText();
    if (master) {
        if (st.AdvanceCode != 1) return;
        if (!atStart && st.SelRow != links_.video->playRow(true)) return;
        LogAt(1, "Bumprow Master");
    } else {
        if (st.AdvanceCode != 7) return;
        if (!atStart && st.SelRow != links_.video->playRow(false)) return;
        LogAt(1, "Bumprow Slave");
    }
    BumpRow(true);
}

void PlaybackEngine::TDelayTimer() {
    // Stopped first, because BumpRow(true) runs pending events and a timer still active could trip
    // again inside it.
    timers_.stop(DelayTimer);
    colour(st.SelRow, TypeColours::IndependentWaitOrange);
    if (validRow(st.SelRow)) rowState(st.SelRow).CuePlaying = false;
    BumpRow(true);
}

void PlaybackEngine::RunTimerTimer() {
    if (inRunTick_) return; // a wait inside the last tick is still running
    inRunTick_ = true;
    bool any = false;
    for (int i = 0; i < rowCount(); ++i) {
        const int type = ParseInt(cell(i, Col::CueType)).value_or(3);
        if (!rowState(i).CuePlaying) {
            if (type < 3 && !timeCells_[size_t(i)].isEmpty()) setTimeCell(i, QString());
            continue;
        }
        any = true;
        double shown = 0;
        TColor colourOf = 0;
        if (isWaitRow(i)) {
            // The row's own CueLength is the counter. The 1e-9 makes up for rounding in the
            // repeated subtraction: 2.9999999999 shows as 3, not 2.
            rowAudio(i).CueLength -= 0.1;
            shown = Trunc(rowAudio(i).CueLength + 1e-9);
            colourOf = Orange;
        } else if (type < 3) {
            if (isPlaylistRow(i)) attachNext(i);
            const Handle src = rowAudio(i).CueSource;
            const int64_t pos = engine_.position(src);
            if (pos < 0) continue;
            // At position 12 s with a start time of 5 s, 7 s have elapsed; a CueLength of 20 then
            // counts down to 13.
            const double elapsed = engine_.framesToSeconds(pos) - startTimeOf(i);
            shown =
                options.TimerCountsDown ? Trunc(rowAudio(i).CueLength - elapsed) : Trunc(elapsed);
            // Adding the start time back compares TimeOffset with the position in the source.
            // TimeRefRow is cleared before firing, so the offset fires once.
            if (i == st.TimeRefRow && startTimeOf(i) + elapsed >= st.TimeOffset) {
                st.TimeRefRow = -1;
                PlayaFile("timeline");
            }
            // The remaining rows are brought up to date on the next tick.
            if (autoFadeTick(i, elapsed)) break;
        } else {
            continue;
        }
        const QString text = clockText(std::max(shown, 0.0));
        if (timeCells_[size_t(i)] != text) setTimeCell(i, text, colourOf);
        if (i == st.RunTimerRow) view_.setTimeLeftLabel(text);
    }
    if (!any) timers_.stop(RunTimer);
    inRunTick_ = false;
    view_.showPlaying();
}

void PlaybackEngine::SetCueTime() {
    timers_.wait(0);
    const double length = fixfilelength(engine_, channels_.CurSource);
    if (RoundHalfEven(length) <= 0) return;
    view_.setCueTimeLabel(clockText(length));
    view_.resetHotSlide();
    view_.showEditorStartStop("0", QString::asprintf("%4.2f", length));
}
