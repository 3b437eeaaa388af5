// SPDX-License-Identifier: GPL-3.0-or-later
// Stop, pause, resume, rewind, stop all and the cue checks.
#include "tavrel/playback/playbackengine.h"

#include "common/writelog.h"
#include "tavrel/show/cuelistrow.h"

#include <cmath>

using namespace audio;
using namespace PlayColours;

// A video cue is left to the video player, before the row is even checked. For sound, the mixer
// stops first, then the row's play state is cleared and its end sync removed, so no end handling
// follows a cue stopped by hand.
void PlaybackEngine::StopPlay(int mrow) {
    if (st.VideoCue) {
        if (links_.video) links_.video->stopVideo(mrow);
        return;
    }
    if (!validRow(mrow)) return;
    if (links_.dvd && cell(mrow, Col::CueType).trimmed() == QLatin1String("3"))
        links_.dvd->stopDvd();
    if (isWaitRow(mrow)) {
        timers_.stop(DelayTimer);
        // The wait is over: the row no longer counts down.
        if (rowState(mrow).CuePlaying) {
            rowState(mrow).CuePlaying = false;
            setTimeCell(mrow, QString());
            colour(mrow, idleColour(mrow));
        }
    }
    RowAudio& ra = rowAudio(mrow);
    // A mixer that has already stopped leaves the row's colour, flags and syncs as they are.
    if (engine_.isActive(ra.CueMixer) == Active::Stopped) return;
    engine_.stopChannel(ra.CueMixer);
    RowState& rs = rowState(mrow);
    rs.CuePlaying = false;
    ra.CueLength = 0;
    const QString type = cell(mrow, Col::CueType).trimmed();
    if (rs.CueLoopSync) engine_.removeSync(ra.CueSource, rs.CueLoopSync);
    // Zero means "not looping" to ResumePlay and playingCues, so the removed sync must not stay
    // here.
    rs.CueLoopSync = 0;
    if (type == QLatin1String("0")) {
        colour(mrow, TypeColours::SkyBlue);
        st.NormalActive = false;
        // For a playlist cue this is the sync that calls PlaylistNextProc, as enterEntry stores it
        // here; without it no next entry starts.
        engine_.removeSync(ra.CueSource, st.NormalEndSync);
    } else if (type == QLatin1String("1")) {
        colour(mrow, TypeColours::BackgroundBlue);
        st.BackgroundActive = false;
        engine_.removeSync(ra.CueSource, st.BkgdEndSync);
    } else {
        colour(mrow, TypeColours::Blue);
        engine_.removeSync(ra.CueSource, rs.CueEndSync);
    }
    view_.setEnabled(PlaybackView::Button::Play, false);
}

void PlaybackEngine::cuePause() {
    if (st.VideoCue) {
        if (links_.video) links_.video->pauseVideo();
    } else {
        const int r = st.LastPlayedRow;
        if (!mixerPlaying(r)) return;
        const Handle src = rowAudio(r).CueSource;
        // Level and pan are read before the pause because ResumePlay compares them with its target
        // to decide whether a slide is needed.
        engine_.getAttribute(src, Attribute::Volume, &st.PausedVolume);
        engine_.getAttribute(src, Attribute::Pan, &st.PausedPan);
        engine_.pause(rowAudio(r).CueMixer);
        view_.setEnabled(PlaybackView::Button::Fade, false);
    }
    stopEditorFade();
    view_.setEnabled(PlaybackView::Button::Play, false);
}

void PlaybackEngine::btnNotClick() {
    if (st.VideoCue) {
        if (links_.video) links_.video->resumeVideo();
        return;
    }
    if (mixerPaused(st.LastPlayedRow)) ResumePlay(st.LastPlayedRow);
}

// Two rows take part: `mrow` is the cue that resumes, while the selected row supplies the target
// levels and the fade time.
void PlaybackEngine::ResumePlay(int mrow) {
    if (!validRow(mrow)) return;
    if (st.FadeInOn) startEditorFade();
    float pan = 0, volume = 0;
    CalcPanAndVolume(cellInt(st.SelRow, Col::Level2L), cellInt(st.SelRow, Col::Level2R), pan,
                     volume);
    const int t = cellInt(st.SelRow, Col::FadeIn);
    const Handle src = rowAudio(mrow).CueSource;
    if (st.PausedVolume != volume || st.PausedPan != pan) {
        // The fade time is in tenths of a second and slide() takes milliseconds: 25 gives 2500.
        // Both slides are set even when only the level or only the pan differs.
        slide(src, Attribute::Pan, pan, t * 100);
        slide(src, Attribute::Volume, volume, t * 100);
    }
    // A loop goes on looping ("Wait for End" ends it); other cues get their
    // end event again.
    if (!rowState(mrow).CueLoopSync) armEnd(mrow);
    // Unlike startEntry, which passes true to play from the start, this goes on from where the
    // pause left the mixer.
    engine_.play(rowAudio(mrow).CueMixer, false);
    rowState(mrow).CuePlaying = true;
    colour(mrow, Lime);
    view_.setEnabled(PlaybackView::Button::Play, true);
    view_.setEnabled(PlaybackView::Button::Fade, true);
}

void PlaybackEngine::DoRewind() {
    view_.setTimeLeftLabel(QString());
    prepareOnly();
    view_.setTextColour(PlaybackView::Button::Pause, TypeColours::SkyBlue);
    // Pausing disabled Play and Fade, so both are enabled again for the prepared cue.
    view_.setEnabled(PlaybackView::Button::Play, true);
    view_.setEnabled(PlaybackView::Button::Fade, true);
}

void PlaybackEngine::btnRewindClick() {
    if (!mixerPlaying(st.SelRow)) DoRewind();
}

// Silences every card, then clears the state of the rows. During a cue check it only silences and
// ends the check; cueCheck then calls it again for the full clearing.
void PlaybackEngine::btnStopAllClick() {
    stopWaits();
    st.FailedRow = -1;
    if (links_.timecode) links_.timecode->stop(); // timecode out stops with the sound
    // The loop below changes the current card, so the one in use is remembered and selected again
    // on both ways out.
    const int card = engine_.device();
    for (int n = 1; n <= int(engine_.devices().size()); ++n)
        if (engine_.setDevice(n)) engine_.stop();
    if (st.CheckRunning) {
        // Ends the loop in cueCheck, which tests this flag before each row.
        st.CheckRunning = false;
        timers_.wait(0);
        if (card > 0) engine_.setDevice(card);
        return;
    }
    freeOrphans();
    timers_.stop(RunTimer);
    view_.showPlaying();
    view_.setLoopIndicator(false);
    timers_.stop(DelayTimer);
    stopEditorFade();
    view_.setTextColour(PlaybackView::Button::Fade, Maroon);
    view_.setTextColour(PlaybackView::Button::Pause, TypeColours::SkyBlue);
    if (rowCount() > 1) {
        view_.clearRowHighlight(st.SelRow);
        st.NormalActive = st.BackgroundActive = false;
        view_.setEnabled(PlaybackView::Button::Play, false);
        if (links_.video) links_.video->stopAllVideo();
        for (int i = 0; i < rowCount(); ++i) {
            RowAudio& ra = rowAudio(i);
            // Forgotten sources and mixers are freed: nothing can reach them.
            if (ra.CueMixer) engine_.freeChannel(ra.CueMixer);
            colour(i, idleColour(i));
            ra.CueSource = ra.CueMixer = 0;
            setTimeCell(i, QString());
            rowState(i).CuePlaying = false;
            // This also clears laterEntry, so startTimeOf reads the row's own start time again.
            resetPlaylist(i);
            ra.CueLength = 0;
        }
        channels_.NormalSource = channels_.BackgroundSource = 0;
        channels_.CurSource = channels_.CurMixer = 0;
    }
    timers_.wait(0);
    if (card > 0 && engine_.setDevice(card)) engine_.start();
    view_.setBusyCursor(false);
}

// Selects each row in turn; the slow check also plays those that are neither control nor video
// cues. Clearing CheckRunning stops it before the next row.
void PlaybackEngine::cueCheck(bool slow) {
    st.EditorOpen = st.NoAdvanceOnce = st.CheckRunning = true;
    for (int row = 0; row < rowCount() && st.CheckRunning; ++row) {
        gridRow_ = row;
        view_.selectRow(row);
        CueListClicked();
        if (slow && !st.ControlCue && !st.VideoCue) {
            PlayaFile("slow check");
            timers_.wait(4000);
            btnStopClick();
        }
        timers_.wait(500);
    }
    // The flags must be cleared before the call below, which would otherwise take its early return
    // and leave the rows uncleared.
    st.EditorOpen = st.NoAdvanceOnce = st.CheckRunning = false;
    btnStopAllClick();
}

// ---- The hot slide ----

int PlaybackEngine::hotSlideLength() const {
    const int r = st.LastPlayedRow;
    // -1 tells the caller that there is no source to show.
    if (!validRow(r) || !channels_.row(r).CueSource) return -1;
    // Rounded to the nearest second, so 12.6 gives 13, whereas hotSlidePosition cuts the fraction
    // off and gives 12.
    return int(std::lround(channels_.row(r).CueLength));
}

int PlaybackEngine::hotSlidePosition() const {
    const int r = st.LastPlayedRow;
    if (!validRow(r) || !channels_.row(r).CueSource) return -1;
    const int64_t frame = engine_.position(channels_.row(r).CueSource);
    return frame < 0 ? -1 : int(engine_.framesToSeconds(frame));
}

// Only a paused mixer, or none at all, rules the slide out; a stopped one still allows it.
bool PlaybackEngine::hotSlideAllowed() const {
    const int r = st.LastPlayedRow;
    return validRow(r) && channels_.row(r).CueMixer &&
           engine_.isActive(channels_.row(r).CueMixer) != Active::Paused;
}

void PlaybackEngine::hotSlideSeek(int seconds) {
    const int r = st.LastPlayedRow;
    if (!validRow(r) || !channels_.row(r).CueSource) return;
    const Handle source = channels_.row(r).CueSource;
    // The seek moves the source inside its mixer, in frames converted from whole seconds. A
    // failure is logged and not passed on to the caller.
    if (!engine_.setPosition(source, framesOf(source, seconds)))
        WriteLog("Hot slide: could not move cue " + QString::number(r + 1));
}
