// SPDX-License-Identifier: GPL-3.0-or-later
// Selecting (preparing) and firing cues.
#include "tavrel/playback/playbackengine.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/writelog.h"
#include "tavrel/control/osccuetext.h"
#include "tavrel/show/cuelistrow.h"

using namespace audio;
using namespace PlayColours;

namespace {
// A slide whose end event matters lasts at least 1 ms: a slide of no time
// would end without the event.
int slideMs(int ms) {
    return std::max(ms, 1);
}

} // namespace

// An invalid row is ignored. Otherwise the full selection runs, so a cue that plays by itself may
// already be sounding when this returns.
void PlaybackEngine::gridSelect(int row) {
    if (!validRow(row)) return;
    gridRow_ = row;
    CueListClicked();
}

void PlaybackEngine::gridPrepare(int row) {
    if (!validRow(row)) return;
    gridRow_ = row;
    prepareOnly();
}

// The selected row prepared with the editor's guard up: what would fire or
// move the list on a selection waits for the operator.
void PlaybackEngine::prepareOnly() {
    const bool editor = st.EditorOpen;
    // autoPlays(), the move on advance code 5 and the arming of "Wait for End" in ParseCue all
    // test EditorOpen, so raising it holds back all three. It also keeps a missing sound file from
    // raising a notice.
    st.EditorOpen = true;
    CueListClicked();
    // The earlier value goes back rather than false, so a call made while the editor is open
    // leaves it open.
    st.EditorOpen = editor;
}

// Polls SelectReady in steps of 10 ms. The time is counted in steps, not read from a clock, and
// false means the selection was still unfinished when they ran out.
bool PlaybackEngine::waitSelectReady(int ms) {
    for (int waited = 0; !st.SelectReady && waited < ms; waited += 10)
        timers_.wait(10);
    return st.SelectReady;
}

// Prepares the row at gridRow_ for GO: ParseCue fills st from the table, then the kind of cue
// decides what is loaded and whether Play is enabled. SelectReady is false meanwhile, which is
// what the GO methods wait on.
void PlaybackEngine::CueListClicked() {
    if (rowCount() == 0) return;
    st.SelectReady = false;
    view_.setBusyCursor(true);
    // gridRow_ may lie outside the table, so it is brought into range: with 5 rows, 7 selects row
    // 4 and -1 selects row 0.
    const int row = std::clamp(gridRow_, 0, rowCount() - 1);
    st.SelRow = row;
    view_.setCueTimeLabel(QString());
    view_.setTimeLeftLabel(QString());
    view_.setEnabled(PlaybackView::Button::Pause, true);
    ParseCue(row);
    if (st.SelRow != row) return; // the cue moved the list on; that selection is done
    // Each return from here on has to go through done. Otherwise the busy cursor stays and the
    // next GO waits out its full time.
    const auto done = [this] {
        view_.setBusyCursor(false);
        st.SelectReady = true;
    };
    if (st.CueFault) {
        ShowNotice("Cue content problem", "Somehow this cue was corrupted. Please Edit it.",
                   DialogKind::Error);
        done();
        return;
    }
    if (st.VideoCue && st.VideoKind > 3) {
        if (links_.video) links_.video->selectVideoCue(row);
        done();
        return;
    }
    const QString number = QString::number(row + 1);
    // A type that is not a number counts as 3 and so ends in the branch that plays nothing.
    const int type = ParseInt(st.CurType).value_or(3);
    // This test comes before the one for types above 2 because a control cue is known by its
    // numeric file cell, not by its type: a row of type 3 that names a target can still be played.
    if (st.ControlCue || type == 6 || type == 7 || type == 9 || type == timecode::TimecodeType) {
        view_.setPlayCaption("&Play #" + number);
        view_.setEnabled(PlaybackView::Button::Play, true);
        view_.colourList();
        // The cue fires inside its own selection, so SelectReady turns true only after PlayaFile
        // has returned.
        if (autoPlays()) PlayaFile("Cue auto");
        done();
        return;
    }
    if (type > 2) {
        // A row of type 3 (or of no known type) plays nothing.
        view_.setPlayCaption("&Play");
        view_.setEnabled(PlaybackView::Button::Play, false);
        view_.colourList();
        done();
        return;
    }
    selectSoundCue();
    done();
}

void PlaybackEngine::cutRole(Role role) {
    // This is the row now sounding in the role, not the one being selected. The caller has checked
    // that it is not negative.
    const int r = role == NormalRole ? st.NormalRow : st.BackgroundRow;
    stopEditorFade();
    // ParseCue has already run for the newly selected cue, so FadeInTime here is that cue's and
    // not the one being cut.
    st.FadeInOn = st.FadeInTime > 0;
    engine_.stopChannel(rowAudio(r).CueMixer);
    colour(r, role == NormalRole ? TypeColours::SkyBlue : TypeColours::BackgroundBlue);
    rowState(r).CuePlaying = false;
    if (role == NormalRole)
        ResetNormFade();
    else
        ResetBkgdFade();
}

// Gets a sound row ready: finds the file, frees the role if another row holds it, loads the
// source, corrects the stop time in the table, then shows the times. Auto play and the move on
// advance code 5 come last, since both can change the selection.
void PlaybackEngine::selectSoundCue() {
    const int row = st.SelRow;
    const QString path = FindFileNoCase(cell(row, Col::File));
    if (path.isEmpty()) {
        if (!st.EditorOpen)
            ShowNotice("Missing Sound File",
                       "Could not find the associated sound file. Please edit the Cue.",
                       DialogKind::Error);
        view_.setPlayCaption("&Play");
        view_.setEnabled(PlaybackView::Button::Play, false);
        view_.colourList();
        return;
    }
    channels_.SelRow = row;
    bool load = true;
    // Normal and Background each hold one sounding cue. Selecting another row of the same role
    // cuts the old one here, before GO; selecting the sounding row itself skips the load, which
    // would otherwise replace the source that is being heard.
    if (st.CurType == QLatin1String("0") && st.NormalActive && st.NormalRow >= 0) {
        if (st.NormalRow != row)
            cutRole(NormalRole);
        else
            load = false;
    } else if (st.CurType == QLatin1String("1") && st.BackgroundActive && st.BackgroundRow >= 0) {
        if (st.BackgroundRow != row)
            cutRole(BackgroundRole);
        else
            load = false;
    } else if (st.CurType == QLatin1String("2") && (mixerPlaying(row) || mixerPaused(row))) {
        // Independent cues share no role, so nothing is cut. A row that is sounding or paused
        // keeps its source.
        load = false;
    }
    if (load) loadSoundRow(row, path);
    view_.setPlayCaption("&Play\r\n#" + QString::number(row + 1));
    view_.setEnabled(PlaybackView::Button::Play, true);
    view_.colourList();
    double span = cellDouble(row, Col::StopTime) - cellDouble(row, Col::StartTime);
    if (const Handle src = rowAudio(row).CueSource) {
        const double len = fixfilelength(engine_, src);
        const QString stop = cell(row, Col::StopTime).trimmed();
        // A stop time of 0, -1 or past the end becomes the measured length, written back to the
        // table with two decimals. A stop of 200 in a file of length 183.5 becomes 183.50.
        if (stop == "0" || stop == "-1" || cellDouble(row, Col::StopTime) > len) {
            data_.set(row, Col::StopTime, QString::asprintf("%4.2f", len));
            st.StopTime = len;
        }
        // The span is worked out again because the stop time may just have been replaced.
        span = cellDouble(row, Col::StopTime) - cellDouble(row, Col::StartTime);
        if (span <= 0) {
            // A stop time at or before the start time is never reached: the
            // cue plays to the end of its file.
            LogAt(1, "Cue " + QString::number(row + 1) +
                         " stops before it starts: it plays to "
                         "the end of its file");
            // With start 30, stop 20 and length 100 the span was -10 and becomes 70. This changes
            // the time shown; the table keeps its stop time.
            span = len - cellDouble(row, Col::StartTime);
        }
    }
    view_.showEditorStartStop(cell(row, Col::StartTime), cell(row, Col::StopTime));
    view_.setCueTimeLabel(clockText(span));
    view_.resetHotSlide();
    st.RunTimerRow = row;
    if (autoPlays()) PlayaFile("Norm auto");
    // The auto play above may already have moved the list on. Without the SelRow test the list
    // would then move a second time.
    if (st.SelRow == row && st.AdvanceCode == 5 && !st.EditorOpen) BumpRow(false);
}

void PlaybackEngine::loadSoundRow(int row, const QString& path) {
    resetPlaylist(row); // a playlist's entries are read again
    // LoadBass is given the path alone. The row comes from channels_.SelRow and the settings from
    // channels_.cue, so ParseCue must have run for this row first.
    channels_.SelRow = row;
    channels_.LoadBass(path);
    // Decode ahead from the start point now, so that GO starts at once.
    if (const Handle src = rowAudio(row).CueSource)
        engine_.setPosition(src, framesOf(src, st.StartTime));
}

// The row's source and mixer are there (a cue that ended by itself, was
// faded out or stopped has let them go).
bool PlaybackEngine::soundLoaded(int row) const {
    // A handle that is not zero does not prove the stream still exists, so the engine is asked
    // about both source and mixer.
    ChannelInfo info;
    const RowAudio& ra = channels_.row(row);
    return ra.CueSource && engine_.info(ra.CueSource, &info) && engine_.info(ra.CueMixer, &info);
}

// ---- Firing ----

void PlaybackEngine::btnPlayClick() {
    // The command time is taken before the wait for the selection, so that the delay in the GO
    // record includes that wait.
    goCommand();
    LogAt(1, "Play click");
    waitSelectReady(5000);
    // After 5 seconds the cue is fired even if its selection has not reported ready, and the flag
    // is set so that the next GO does not wait for it again.
    st.SelectReady = true;
    if (!st.CueFault) PlayaFile("button");
    // beginGoRecord clears the command time, but a faulty cue does not get that far. A time left
    // standing would make the next goCommand return early and measure that GO from this one.
    goCommandNs_ = -1;
    view_.focusMain();
}

void PlaybackEngine::CuelistDblClick() {
    goCommand();
    waitSelectReady(5000);
    st.SelectReady = true;
    if (!st.CueFault) PlayaFile("Dbl click");
    goCommandNs_ = -1;
}

void PlaybackEngine::playKey(const QString& trigger) {
    goCommand();
    waitSelectReady(5000);
    if (!st.CueFault) PlayaFile(trigger);
    goCommandNs_ = -1;
}

void PlaybackEngine::PlayFkey(int key) {
    if (key < 0 || key >= TriggerKeys || !validRow(triggerRow_[size_t(key)])) return;
    fireOutOfSequence(triggerRow_[size_t(key)], QStringLiteral("F key"));
}

// Fires one row without losing the operator's place: the grid row is saved, the other row is
// selected and fired, then the saved row is selected again, wherever the fired cue's advance may
// have left the list.
void PlaybackEngine::fireOutOfSequence(int row, const QString& trigger) {
    if (!validRow(row)) return;
    goCommand();
    const int keep = gridRow_;
    gridRow_ = row;
    view_.selectRow(gridRow_);
    CueListClicked();
    waitSelectReady(2000);
    if (!st.CueFault) PlayaFile(trigger);
    goCommandNs_ = -1;
    gridRow_ = keep;
    view_.selectRow(keep);
    // st now holds the fired cue's settings, so the kept row has to be prepared again before the
    // next GO. This is skipped when the video link reports that row as its play row.
    if (!(links_.video && links_.video->isPlayRow(keep))) CueListClicked();
}

void PlaybackEngine::startRunTimer() {
    if (!timers_.active(RunTimer)) timers_.start(RunTimer);
}

void PlaybackEngine::PlayaFile(const QString& trigger) {
    if (!validRow(st.SelRow)) return;
    // The row is copied because firing can move SelRow, and the record must be closed for the row
    // that fired. Cues fired from within this one open records of their own, which writeGoRecords
    // holds back until this one is closed.
    const int row = st.SelRow;
    const uint64_t record = beginGoRecord(row, trigger);
    firePrepared(row, trigger);
    endGoRecord(record, row);
}

// Passes the cue to the method for its kind. It works from the state in st, so ParseCue must have
// run for this row. Device and timecode cues leave before the run timer is started.
void PlaybackEngine::firePrepared(int row, const QString& trigger) {
    LogAt(1, "Playing " + QString::number(row + 1) + " Action " + cell(row, Col::Action) + " Adv " +
                 cell(row, Col::Advance) + " Trigger " + trigger);
    view_.cueStarted(row);
    st.TopRow = view_.topRow();
    st.AdvanceCode = cellInt(row, Col::Advance);
    st.LastPlayedRow = row;
    if (st.CurType == QLatin1String("6") || st.CurType == QLatin1String("7") ||
        st.CurType == QLatin1String("9")) {
        fireDeviceCue(trigger);
        return;
    }
    if (st.CurType == QString::number(timecode::TimecodeType)) {
        fireTimecodeCue();
        return;
    }
    startRunTimer();
    st.CueAction = cellInt(row, Col::Action);
    if (st.VideoCue) {
        if (st.VideoKind > 3 && links_.video) links_.video->fireVideoCue(row, st.CueAction);
        return;
    }
    if (st.ControlCue)
        fireControlCue();
    else
        fireSoundCue();
}

// Sends a MIDI (6), lighting (7) or OSC cue. A refused command or an absent link sends nothing,
// but the list still moves on at the end.
void PlaybackEngine::fireDeviceCue(const QString&) {
    const QString file = cell(st.SelRow, Col::File);
    if (st.CurType == QLatin1String("6")) {
        if (!st.MidiValid)
            LogAt(1, "Midi command refused: " + file);
        else if (links_.midi && !st.MidiSysex.empty())
            links_.midi->sendSysex(st.MidiSysex);
        else if (links_.midi)
            links_.midi->sendShort(st.MidiStatus, st.MidiData1, st.MidiData2);
    } else if (st.CurType == QLatin1String("7")) {
        // Only a "play" command is answered with "done"; another lighting
        // command fired while a play cue waits leaves that wait alone.
        const bool play = file.startsWith(QLatin1String("play"));
        // Cleared before the command is sent: if it were cleared afterwards, a quick "done" could
        // be wiped out and the wait would run to its limit.
        if (play) st.LightDone = false;
        if (links_.lighting) links_.lighting->send(file);
        if (play && st.AdvanceCode == 1) waitForLighting();
    } else if (OscCueText::isTyped(file)) {
        const OscCueText::Parsed p = OscCueText::parse(file);
        if (!p.ok())
            LogAt(1, "OSC cue " + QString::number(st.SelRow + 1) + " refused: " + p.error);
        else if (links_.osc)
            links_.osc->sendMessages(p.messages);
    } else {
        // An untyped OSC cue is split at its slashes, and the part before the first is dropped.
        // "x/scene/12" gives address "/scene" and text "12"; "x/scene" gives the same address and
        // an empty text.
        const int slash = file.indexOf('/');
        const QString t = slash < 0 ? QString() : file.mid(slash + 1);
        const int second = t.indexOf('/');
        const QString address = "/" + (second < 0 ? t : t.left(second));
        const QString text = second < 0 ? QString() : t.mid(second + 1);
        if (links_.osc) links_.osc->sendMessage(address, text);
    }
    if (!st.NoAdvanceOnce) BumpRow(true);
    // Cleared only after BumpRow, because autoPlays() reads it: a cue selected by that move must
    // not start by itself after a stop.
    st.WaitStopped = false;
}

// The lighting program's "done", five minutes at most. Stop All, Escape, the
// close and the lighting program going away end it too; the Playing panel
// shows it meanwhile. Ended by a stop, the list moves on without playing.
void PlaybackEngine::waitForLighting() {
    // A row of 0 or more marks a wait in progress. stopWaits() tests it, and it goes back to -1
    // when the wait ends.
    st.LightWaitRow = st.SelRow;
    st.LightWaitMs = 0;
    st.WaitStopped = false;
    view_.showPlaying();
    constexpr int Step = 100, Limit = 5 * 60 * 1000;
    // The time is counted in steps, so the limit is 3000 waits of 100 ms. LightDone and
    // WaitStopped have to be set from elsewhere while timers_.wait runs.
    while (!st.LightDone && !st.WaitStopped && st.LightWaitMs < Limit) {
        timers_.wait(Step);
        st.LightWaitMs += Step;
        if (st.LightWaitMs % 1000 == 0) view_.showPlaying();
    }
    if (st.WaitStopped) LogAt(1, QStringLiteral("The wait for Tavrel Lighting was stopped"));
    // Set after a stop or a time-out as well, so that nothing counts as waiting any more.
    // WaitStopped stays set for fireDeviceCue, which clears it.
    st.LightDone = true;
    st.LightWaitRow = -1;
    view_.showPlaying();
}

void PlaybackEngine::stopWaits() {
    // The flag is raised only during a wait. Raised at another time it would stay set and hold
    // back auto play until the next device cue cleared it.
    if (st.LightWaitRow >= 0) st.WaitStopped = true;
}

bool PlaybackEngine::autoPlays() const {
    return st.AutoPlayCue && !st.EditorOpen && !options.BuildModes && !st.CueFault &&
           !st.WaitStopped;
}

// Acts on another cue instead of playing a sound: it waits, jumps to the target and fires it,
// pauses or stops it, arms its end or changes its level. The target has to be playing or paused,
// except for the wait and the loop.
void PlaybackEngine::fireControlCue() {
    const int row = st.SelRow;
    // The file cell holds the cue number counted from 1, so "5" means row 4.
    const int target = cellInt(row, Col::File) - 1;
    const bool advOnDone = st.AdvanceCode == 1 || st.AdvanceCode == 2;
    if (isWaitRow(row)) {
        // FadeInTime is in tenths of a second: 25 gives a timer of 2500 ms and a CueLength of 2.5.
        // A wait of 0 still gets 1 ms. The list does not move on here, as the wait has only begun.
        timers_.setInterval(DelayTimer, std::max(st.FadeInTime * 100, 1));
        timers_.start(DelayTimer);
        colour(row, Lime);
        rowAudio(row).CueLength = st.FadeInTime / 10.0;
        rowState(row).CuePlaying = true;
        return;
    }
    const int action = st.CueAction;
    // The jump is a full selection and firing of the target, with a GO record of its own.
    // Afterwards st describes the target or a later cue, so nothing more may be done for this row.
    if (action == 0 && st.LoopCue && validRow(target)) {
        gridRow_ = target;
        view_.selectRow(target);
        CueListClicked();
        timers_.wait(0);
        PlayaFile("loop");
        return;
    }
    if (action == 1 && mixerPlaying(target)) {
        engine_.pause(rowAudio(target).CueMixer);
        colour(target, Green);
        if (advOnDone) BumpRow(true);
        return;
    }
    // A paused target is resumed first, whatever the action, and then goes through the switch like
    // a playing one. A silent target has nothing to change, so the list just moves on if its
    // advance says so.
    if (mixerPaused(target)) {
        ResumePlay(target);
    } else if (!mixerPlaying(target)) {
        if (advOnDone) BumpRow(true);
        return;
    }
    switch (action) {
    case 3:
        // A fade-out takes the control cue's fade-in time if it has one, otherwise fadeDur().
        // levelChange reads the result from FadeOutTime.
        st.FadeOutTime = st.FadeInTime > 0 ? st.FadeInTime : fadeDur();
        break;
    case 4:
        StopPlay(target);
        colour(row, idleColour(row));
        if (advOnDone) BumpRow(true);
        return;
    case 5:
        armEnd(target);
        colour(row, Lime);
        // The list does not move here, because the target is still sounding. The code becomes 1
        // whatever the row's own advance says.
        st.AdvanceCode = 1;
        return;
    default:
        break;
    }
    levelChange(target);
}

// One end event per sounding cue: the loop and any end event of `target`
// give way to an end at its stop time, handled by its role's end handler.
void PlaybackEngine::armEnd(int target) {
    RowState& rs = rowState(target);
    const Handle src = rowAudio(target).CueSource;
    // The loop event has to go first: left in place, it would send the target back to its start. A
    // handle of 0 means that no event is set.
    if (rs.CueLoopSync) engine_.removeSync(src, rs.CueLoopSync);
    rs.CueLoopSync = 0;
    if (target == st.NormalRow && st.NormalEndSync) engine_.removeSync(src, st.NormalEndSync);
    if (target == st.BackgroundRow && st.BkgdEndSync) engine_.removeSync(src, st.BkgdEndSync);
    if (rs.CueEndSync) engine_.removeSync(src, rs.CueEndSync);
    rs.CueEndSync = 0;
    // A playlist cue ends after its last entry: each entry's end moves it on.
    const bool list = isPlaylistRow(target);
    const auto end = [&](Handler h) {
        return list ? sync(src, SyncType::End, 0, Handler::PlaylistNext)
                    : stopPositionSync(target, h);
    };
    if (target == st.NormalRow)
        st.NormalEndSync = end(Handler::NormalEnd);
    else if (target == st.BackgroundRow)
        st.BkgdEndSync = end(Handler::BkgdEnd);
    else
        rs.CueEndSync = end(Handler::CueEnd);
}

void PlaybackEngine::levelChange(int target) {
    const int row = st.SelRow;
    view_.setEnabled(PlaybackView::Button::Pause, false);
    stopEditorFade();
    st.FadeInOn = false;
    float pan = 0, volume = 0;
    CalcPanAndVolume(cellInt(row, Col::Level2L), cellInt(row, Col::Level2R), pan, volume);
    Role role = IndependentRole;
    // A reference, so each assignment below also changes channels_.CurSource.
    Handle& cur = channels_.CurSource;
    if (target == st.BackgroundRow) {
        role = BackgroundRole;
        cur = channels_.BackgroundSource;
        st.BkgdFaderRow = row;
    } else if (target == st.NormalRow) {
        role = NormalRole;
        cur = channels_.NormalSource;
        st.NormalFaderRow = row;
    } else {
        cur = rowAudio(target).CueSource;
        st.IndependentRow = row;
    }
    // The control row now holds the target's own source handle, not a stream of its own: both rows
    // refer to the same sound.
    rowAudio(row).CueSource = cur;
    // The three tables are indexed by role, so their order must match the values of NormalRole,
    // BackgroundRole and IndependentRole.
    const Handler level[] = {Handler::NormalLevel, Handler::BkgdLevel, Handler::CueLevel};
    const Handler ext[] = {Handler::NormalExtFade, Handler::BkgdExtFade, Handler::CueExtFade};
    const Handler fade[] = {Handler::NormalFade, Handler::BkgdFade, Handler::CueFade};
    // A target volume of 0 is handled as a fade-out, like action 3. In each branch the slide event
    // is set before the slide begins, so that even the shortest slide cannot end unnoticed.
    if (volume != 0 && st.CueAction != 3) {
        sync(cur, SyncType::Slide, 0, level[role]);
        slide(cur, Attribute::Pan, pan, slideMs(st.FadeInTime * 100));
        slide(cur, Attribute::Volume, volume, slideMs(st.FadeInTime * 100));
    } else if (channels_.VolumeCurve == 2) {
        // On curve 2 the fade-out takes two parts. This one goes to a twentieth of the present
        // volume in 70% of the time: from 0.8 to 0.04 in 2100 ms when FadeOutTime is 30. Its end
        // calls the role's ExtFade handler.
        float v = 0;
        engine_.getAttribute(cur, Attribute::Volume, &v);
        rowState(row).CueFadeSync = sync(cur, SyncType::Slide, 0, ext[role]);
        slide(cur, Attribute::Volume, v / 20, slideMs(st.FadeOutTime * 70));
    } else {
        sync(cur, SyncType::Slide, 0, fade[role]);
        slide(cur, Attribute::Volume, -1, slideMs(st.FadeOutTime * 100));
    }
    if (role != IndependentRole || st.CueAction == 2) colour(row, Lime);
    startEditorFade();
    powerAtStart(role == BackgroundRole ? st.BackgroundPower : st.NormalPower);
    colour(target, st.CueAction == 2 ? Lime : Green);
    // Advance code 2 moves the list on as soon as the slide has begun. With code 1 nothing moves
    // here.
    if (st.AdvanceCode == 2 && !st.NoAdvanceOnce && !st.EditorOpen) BumpRow(true);
}

// GO on a sound cue whose file could not be loaded when it was selected.
void PlaybackEngine::reportUnloadedCue(int row) {
    const QString cue = "Cue " + QString::number(row + 1);
    // The file is looked up again just to tell a missing file from one that is there but could not
    // be opened.
    if (FindFileNoCase(cell(row, Col::File)).isEmpty())
        cueFailed(row, "Missing Sound File",
                  cue + " cannot play: its sound file was not found (" + cell(row, Col::File) +
                      "). Please edit the Cue.");
    else
        cueFailed(row, "Sound File problem",
                  cue + " cannot play: its sound file could not be opened (" +
                      cell(row, Col::File) + "). Please edit the Cue.");
}

// A GO whose cue cannot fire. Nobody has to answer that during a show, so it
// is a notice and no box takes the next GO key. The Playing panel shows the
// failure until the next GO, the show report's line says "failed", and the
// list moves on as the cue's advance would have had it played and ended at
// once, so that the next GO plays the next cue.
void PlaybackEngine::cueFailed(int row, const QString& title, const QString& text) {
    ShowNotice(title, text, DialogKind::Error);
    st.FailedRow = row;
    st.FailedTitle = title;
    // The firing is still under way, so its record is open. The role "failed" also keeps
    // endGoRecord from treating it as a sound cue and waiting for a first frame.
    for (PendingGo& p : pendingGo_)
        if (p.open && p.record.cue == row + 1) p.record.role = QStringLiteral("failed");
    view_.showPlaying();
    const bool advances = st.AdvanceCode == 1 || st.AdvanceCode == 2 || st.AdvanceCode == 3;
    if (advances && st.SelRow == row && !st.NoAdvanceOnce && !st.EditorOpen) BumpRow(false);
}

// Starts the prepared sound cue: it claims the role, sets the end event and any fade-in, moves to
// the start time and only then plays the mixer. A GO on a cue that is already playing does
// nothing.
void PlaybackEngine::fireSoundCue() {
    const int row = st.SelRow;
    if (mixerPlaying(row)) return;
    if (!soundLoaded(row)) {
        // GO again on a cue that has ended: it is prepared again and plays
        // from its start.
        const QString path = FindFileNoCase(cell(row, Col::File));
        if (!path.isEmpty()) loadSoundRow(row, path);
    }
    RowAudio& ra = rowAudio(row);
    RowState& rs = rowState(row);
    ra.CueBalance.store(std::clamp(st.PanSlider, -100, 100));
    const Handle src = ra.CueSource;
    const bool cd = channels_.CdTrackCue && src == channels_.CurSource;
    rs.laterEntry = false;
    // The end event: a playlist moves on to its next entry (its Loop plays
    // the list again, not the entry); a loop goes back to the start time.
    const auto end = [&](Handler h) -> SyncHandle {
        if (rs.playlist) return sync(src, SyncType::End, 0, Handler::PlaylistNext);
        if (st.LoopCue)
            rs.CueLoopSync = loopSync(row);
        else if (!cd)
            return endSync(row, h);
        // A loop keeps its handle in CueLoopSync, where armEnd finds it, and a CD track gets no
        // end event here. Both leave the role's end handle at 0.
        return 0;
    };
    // Without a source all of this is skipped. The play call below then fails, and its error
    // decides which notice is shown.
    if (src) {
        if (st.CurType == QLatin1String("1")) {
            st.BackgroundRow = row;
            st.BackgroundActive = true;
            st.BkgdEndSync = end(Handler::BkgdEnd);
            powerAtStart(st.BackgroundPower);
        } else if (st.CurType == QLatin1String("0")) {
            st.NormalRow = row;
            st.NormalActive = true;
            st.NormalEndSync = end(Handler::NormalEnd);
            powerAtStart(st.NormalPower);
        } else {
            st.IndependentRow = row;
            rs.CueEndSync = end(Handler::CueEnd);
        }
        // FadeInOn goes with a FadeInTime of at least 1, so these slides last 100 ms or more and
        // need no slideMs. They lead to the second pair of levels.
        if (st.FadeInOn) {
            view_.setEnabled(PlaybackView::Button::Pause, false);
            float pan = 0, volume = 0;
            CalcPanAndVolume(cellInt(row, Col::Level2L), cellInt(row, Col::Level2R), pan, volume);
            slide(src, Attribute::Pan, pan, st.FadeInTime * 100);
            slide(src, Attribute::Volume, volume, st.FadeInTime * 100);
            startEditorFade();
        }
        // A start time outside 0 to 86400 is refused before it is turned into frames. If
        // setPosition fails with an error other than Illegal, the cue still goes on to play.
        const bool valid = st.StartTime >= 0 && st.StartTime < 86400;
        if (!valid || (!engine_.setPosition(src, toFrames(st.StartTime)) &&
                       engine_.lastError() == Error::Illegal)) {
            cueFailed(row, "Cue Start time error", "The requested position is invalid.");
            return;
        }
    }
    if (engine_.play(ra.CueMixer, true)) {
        LogAt(1, "Playing");
        colour(row, Lime);
        rs.CuePlaying = true;
        if (rs.playlist && !rs.next) prepareNext(row);
        // Comes last because the move can select and even fire another cue, after which st no
        // longer describes this row.
        if (st.AdvanceCode == 2 && !st.NoAdvanceOnce) BumpRow(true);
        return;
    }
    // Read at once, before another engine call can replace it. Errors not named below are just
    // logged.
    const Error e = engine_.lastError();
    LogAt(1, "Play error: " + QString::number(int(e)));
    if (e == Error::Handle && !src && !cd)
        reportUnloadedCue(row);
    else if (e == Error::Handle)
        ShowNotice("No Cue selected", "Please select or highlight a cue before trying to Play.",
                   DialogKind::Error);
    else if (e == Error::Init || e == Error::Device)
        ShowNotice("Restart needed", "Somehow the program was disabled. Please restart.",
                   DialogKind::Error);
}
