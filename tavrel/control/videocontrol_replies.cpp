// SPDX-License-Identifier: GPL-3.0-or-later
// Video cues: the players' replies, the positions they report, holding at
// time points and resuming.
#include "tavrel/control/videocontrol.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/control/videotransport.h"
#include "tavrel/playback/filekinds.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/show/cuelistrow.h"

using namespace PlayColours;

namespace {
// Turns what the video players send back into cue state, row colours and advances, and holds or
// ends a video once its position passes a time point. ConnectReplies picks one of three handlers
// by player. A bare number from the main or slave player is just stored in that side's Pos; a
// timer tick later reads it in followPosition, which calls reachedPoint at a time point. There the
// side is either held, until dvdresume starts its timer again, or treated as ended. Both sides
// share the engine's CueState, so SelectReady and CueFault do not tell which player set them.
bool startsWith(const QString& s, const char* word) {
    return s.startsWith(QLatin1String(word));
}

// What follows the first "error" of a reply.
QString afterError(const QString& s) {
    // The 5 is the length of "error", so "error: no file" gives ": no file". Callers have checked
    // that the word is there.
    return s.mid(s.indexOf(QLatin1String("error")) + 5);
}
} // namespace

// ---- Holding and resuming ----

bool VideoControl::videoRunning() const {
    return timers_.active(MainTimer) || timers_.active(SlaveTimer);
}

void VideoControl::startTimer(bool slave) {
    timers_.start(slave ? SlaveTimer : MainTimer);
}

void VideoControl::updateResumeButton() {
    view_.setEnabled(PlaybackView::Button::DvdResume, main_.Held || slave_.Held);
}

// The slave side resumes when the prepared cue is a slave cue and that side is held; otherwise the
// main side does, if held. A held slave therefore stays held while a main cue is prepared.
void VideoControl::dvdresume() {
    CueState& st = pb_->st;
    if (st.VideoKind <= 3) return;
    const bool slave = SlaveCue && slave_.Held;
    if (!slave && !main_.Held) return;
    Side& side = sideOf(slave);
    const int action = cellInt(st.SelRow, Col::Action);
    // The held side's own player, also when the prepared cue is of the other.
    const auto send = [&](const QString& msg) {
        slave ? sends_.SendSlaveMsg(msg) : sends_.SendHostMsg(msg);
    };
    // Other actions send nothing, but the bookkeeping below still runs and the side no longer
    // counts as held.
    if (action == 0 || action == 2)
        send(QStringLiteral("play"));
    else if (action == 3)
        send("outfade" + QString::number(st.FadeMs));
    side.PlayRow = st.SelRow;
    side.LastStart = ParseInt(VideoStart).value_or(0);
    startTimer(slave);
    side.Held = false;
    // The row that resumed last gets its own colour back, unless it is the
    // row that resumes now (it plays on).
    if (side.ResumeRow >= 0 && side.ResumeRow != st.SelRow)
        pb_->colour(side.ResumeRow, pb_->idleColour(side.ResumeRow));
    side.ResumeRow = st.SelRow;
    if (!slave) st.CueAction = action;
    updateResumeButton();
}

// One tick of "dvdloc" or "slaveloc": the position the player reported last.
void VideoControl::followPosition(Side& side, bool slave) {
    CueState& st = pb_->st;
    const int p = side.Pos;
    // TimeRefRow is cleared before the call, so later ticks past the same offset do not start the
    // timeline again.
    if (p >= st.TimeOffsetTenths && st.TimeRefRow == side.Row && side.Row >= 0) {
        st.TimeRefRow = -1;
        pb_->PlayaFile(QStringLiteral("timeline"));
    }
    // Positions are in tenths of a second: 125 is shown as 12.5 s.
    const QString shown = PlaybackEngine::clockText(p / 10.0);
    // While the main video is followed too, it keeps the time-left label and the slave uses the
    // other one.
    if (slave && timers_.active(MainTimer))
        view_.setCueTimeLabel(shown);
    else
        view_.setTimeLeftLabel(shown);
    if (validRow(side.Row) && pb_->timeCell(side.Row) != shown) pb_->setTimeCell(side.Row, shown);
    // AutoFade is cleared first so that the next tick does not click again. This tick ends here,
    // without looking at the time point.
    if (st.AutoFade && side.Point[0] - p <= FadeSecs) {
        st.AutoFade = false;
        pb_->btnQFadeClick();
        return;
    }
    if (p > 0 && p >= side.Point[0]) reachedPoint(side, slave, p);
    updateResumeButton();
}

// Stops following the side, then moves on to its next time point. Running out of points means the
// video has ended; otherwise it is held here and waits for dvdresume.
void VideoControl::reachedPoint(Side& side, bool slave, int p) {
    CueState& st = pb_->st;
    timers_.stop(slave ? SlaveTimer : MainTimer);
    pb_->setTimeCell(side.Row, QString());
    const auto send = [&](const QString& msg) {
        slave ? sends_.SendSlaveMsg(msg) : sends_.SendHostMsg(msg);
    };
    if (slave || st.VideoKind == 4) {
        if (side.Loop && p >= side.LoopPoint) return; // the player loops by itself
        // A pause is sent only when another point follows; at the last point the end branch below
        // deals with the player.
        if (side.Point[1] < NoPoint) send(QStringLiteral("pause"));
    }
    // With points {100, 250, NoPoint}, reaching 100 leaves {250, NoPoint, NoPoint} and the side is
    // held. Reaching 250 leaves NoPoint in front, which is the end.
    side.Point = {side.Point[1], side.Point[2], NoPoint};
    if (side.Point[0] == NoPoint) {
        const TColor ended = slave ? TypeColours::SlaveVideoViolet : TypeColours::Purple;
        if (side.PlayRow >= 0) pb_->colour(side.PlayRow, ended);
        pb_->colour(side.Row, ended);
        side.Held = false;
        st.EndedRow = side.PlayRow;
        pb_->setTimeCell(side.PlayRow, QString());
        // In a cross fade neither the stop nor the advance timer is started from here.
        if (!CrossFadeCue) {
            send(QStringLiteral("stop"));
            timers_.wait(50);
            pb_->startAdvTimer();
        }
        return;
    }
    side.Held = true;
    st.EndedRow = side.Row;
    pb_->colour(side.Row, Green);
    // Codes 10 (slave) and 4 (main) advance at a hold, not just at the end.
    if (st.AdvanceCode == (slave ? 10 : 4)) pb_->startAdvTimer();
}

// ---- Replies ----

// The end of a main or slave video.
void VideoControl::ended(Side& side, TColor colour, bool master) {
    // AdvAtend comes last, so it runs with the timer stopped, the side marked Done and the row no
    // longer playing.
    timers_.stop(master ? MainTimer : SlaveTimer);
    pb_->colour(side.Row, colour);
    if (side.PlayRow >= 0) pb_->colour(side.PlayRow, colour);
    pb_->setTimeCell(side.Row, QString());
    side.Done = true;
    side.PictureSince = -1;
    if (validRow(side.Row)) pb_->rowState(side.Row).CuePlaying = false;
    pb_->colour(side.ResumeRow, colour);
    pb_->AdvAtend(master);
}

// The order of the tests matters: "doneXF" and "pictXF" also begin with "done" and "pict", so the
// longer words must be tested first.
void VideoControl::HandlePlayerResponse(const QString& s) {
    CueState& st = pb_->st;
    if (s == QLatin1String("OK")) return;
    if (startsWith(s, "error")) {
        errorBox("Check Host Computer", "Host Player reports: " + afterError(s));
        st.CueFault = true;
    } else if (s == QLatin1String("ping")) {
        // The transport restarts the watchdog.
    } else if (startsWith(s, "doneXF")) {
        pb_->AdvAtend(true);
    } else if (startsWith(s, "done")) {
        ended(main_, TypeColours::Purple, true);
    } else if (startsWith(s, "pictXF")) {
        pb_->AdvAtend(true);
    } else if (startsWith(s, "pict")) {
        pb_->colour(main_.Row, Green);
        // For a video file the first picture is not the end, so the advance is left to "done"
        // unless this is a cross fade.
        if (!IsVideo(VideoFile) || CrossFadeCue) pb_->AdvAtend(true);
    } else if (startsWith(s, "open")) {
        main_.Opened = true;
        st.SelectReady = true;
    } else if (startsWith(s, "debug")) {
        LogAt(1, "H" + s);
    } else if (!s.contains(QLatin1Char('\r'))) {
        // A plain number is the position in tenths, kept for the next "dvdloc" tick. Text with a
        // carriage return in it does not get here and is dropped unlogged.
        if (const std::optional<int> pos = ParseInt(s))
            main_.Pos = *pos;
        else
            LogAt(1, "Problem: " + s);
    }
}

void VideoControl::HandleSlaveResponse(const QString& s) {
    CueState& st = pb_->st;
    if (s == QLatin1String("OK")) return;
    if (startsWith(s, "error")) {
        errorBox("Check Slave Configuration", "Slave Player reports: " + afterError(s));
        st.CueFault = true;
    } else if (startsWith(s, "open")) {
        slave_.Opened = true;
        st.SelectReady = true;
    } else if (startsWith(s, "pictXF")) {
        pb_->AdvAtend(true);
    } else if (startsWith(s, "pict")) {
        pb_->colour(slave_.Row, Green);
        // A still advances as soon as it shows. A video does so at this point only if FindCross
        // reports a cross fade, and then with false instead of true.
        if (!IsVideo(slave_.File))
            pb_->AdvAtend(true);
        else if (pb_->FindCross())
            pb_->AdvAtend(false);
    } else if (startsWith(s, "doneXF")) {
        pb_->AdvAtend(true);
    } else if (startsWith(s, "done")) {
        ended(slave_, TypeColours::SlaveVideoViolet, false);
    } else if (startsWith(s, "debug")) {
        LogAt(1, "S" + s);
    } else if (s != QLatin1String("ping")) {
        if (const std::optional<int> pos = ParseInt(s))
            slave_.Pos = *pos;
        else
            LogAt(1, "Slave Problem: " + s);
    }
}

void VideoControl::HandleNetPlayerResponse(QString s, int n) {
    // Trailing line ends are cut so that the exact comparison holds: "OK\r\n" becomes "OK".
    while (s.endsWith(QLatin1Char('\r')) || s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    LogAt(1, QStringLiteral("Handling: %1 from %2").arg(s).arg(n));
    if (s == QLatin1String("OK")) {
    } else if (startsWith(s, "error")) {
        errorBox("Check Net Video", QStringLiteral("#%1 Player reports: ").arg(n) + afterError(s));
        // The error is about the network cue; another cue selected meanwhile
        // (a sound cue the operator is about to fire) stays playable.
        if (pb_->st.SelRow == NetRow) pb_->st.CueFault = true;
    } else if (startsWith(s, "doneXF")) {
        pb_->AdvAtend(true);
    } else if (startsWith(s, "done")) {
        pb_->colour(NetRow, TypeColours::NetworkVideoPink);
        pb_->colour(NetPlayRow, TypeColours::NetworkVideoPink);
        if (validRow(NetPlayRow)) pb_->rowState(NetPlayRow).CuePlaying = false;
        bumpNet();
    } else if (startsWith(s, "pict")) {
        pb_->colour(NetRow, Green);
        bumpNet();
    } else if (startsWith(s, "open")) {
        // Each player has its own bit: player 3 adds 4, so players 1 and 3 together give 5.
        if (n >= 1 && n <= 4) NetOpenSum |= 1 << (n - 1); // a player that answers twice counts once
    } else if (startsWith(s, "debug")) {
        LogAt(1, "H" + s);
    }
    LogAt(1, "Done handling " + s);
}

// Moves on only while the network cue is still the selected row, so a late reply does not shift a
// selection made since, nor one being edited.
void VideoControl::bumpNet() {
    const CueState& st = pb_->st;
    if (st.AdvanceCode == 1 && st.SelRow == NetRow && !st.EditorOpen) pb_->BumpRow(false);
}

// The lambda holds a reference to the control, so the control must live at least as long as the
// context or the transport, whichever goes first.
void ConnectReplies(VideoTransport& transport, VideoControl& control, QObject* context) {
    using Player = VideoTransport::Player;
    QObject::connect(&transport, &VideoTransport::reply, context,
                     [&control](Player player, const QString& text) {
                         // The network handler counts players from 1: Net1 gives 1, Net3 gives 3.
                         if (player == Player::Main)
                             control.HandlePlayerResponse(text);
                         else if (player == Player::Slave)
                             control.HandleSlaveResponse(text);
                         else
                             control.HandleNetPlayerResponse(text,
                                                             int(player) - int(Player::Net1) + 1);
                     });
}
