// SPDX-License-Identifier: GPL-3.0-or-later
// The command interpreter: Parsemsg splits a message, ExecCommand runs one
// command of the protocol table.
#include "common/delay.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/videoprotocol.h"
#include "common/win1252.h"
#include "common/writelog.h"
#include "velmora/core/strictnumber.h"
#include "velmora/core/velmoraplayer.h"

#include <QElapsedTimer>
#include <algorithm>
#include <sys/resource.h>

namespace {

const QChar RS = QLatin1Char(VideoProtocol::RecordSeparator);

// "play" raises the whole process; without the right to do so it stays as it is.
void RaisePriority() {
    setpriority(PRIO_PROCESS, 0, -10);
}

// Dumps the command as the single bytes of its Windows-1252 form, so control characters such as
// the separator can be read in the log.
QString HexDump(const QString& command) {
    QString hex;
    for (const char c : toWin1252(command))
        hex += QStringLiteral("%1 ").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}

} // namespace

// Turns a cross-fade message into a plain start followed by a fade up from black. With RS as
// separator, "xfade500 RS xplay" gives the fade time "500" and the rest "play", and so "play RS
// infade500". An "xopen" message only loses its x, and whatever is joined to it stays as it was.
QString CrossRewrite(const QString& message) {
    if (message.startsWith(QLatin1String("xopen"))) return message.mid(1);
    // The first command is the whole message when nothing is joined to it.
    const qsizetype sep = message.indexOf(RS);
    const QString first = sep >= 0 ? message.left(sep) : message;
    const qsizetype at = first.indexOf(QLatin1String("xfade"));
    const QString fadeTime = at >= 0 ? first.mid(at + 5) : QString();
    QString rest = sep >= 0 ? message.mid(sep + 1) : QString();
    // Only the first x goes, which makes "xplay" a "play" that ExecCommand runs without CrossMode.
    const qsizetype x = rest.indexOf(QLatin1Char('x'));
    if (x >= 0) rest.remove(x, 1);
    return rest + RS + QStringLiteral("infade") + fadeTime;
}

// Runs the joined commands in order. Each part but the last is followed by a wait and a check that
// its file is still the current one; the last runs without either, as nothing depends on it.
void VelmoraPlayer::Parsemsg(const QString& message) {
    QString msg = message;
    // On a black screen there is nothing to cross-fade from.
    if (msg.startsWith(QLatin1Char('x')) && state_.Darkness == 255.0) msg = CrossRewrite(msg);
    for (qsizetype sep = msg.indexOf(RS); sep >= 0; sep = msg.indexOf(RS)) {
        state_.CommandDone = false;
        const QString part = msg.left(sep);
        const bool opens =
            part.startsWith(QLatin1String("open")) || part.startsWith(QLatin1String("xopen"));
        // A part that opens a file may raise OpenCount by one itself; any rise beyond that comes
        // from another message that ran in between.
        const int expected = state_.OpenCount + (opens ? 1 : 0);
        ExecCommand(part);
        QElapsedTimer waited;
        waited.start();
        // ExecCommand sets CommandDone even when the command threw, so a failed part does not hold
        // up the next ones. The limit of 5000 ms keeps the loop from running for ever if the flag
        // is cleared again.
        while (!state_.CommandDone && waited.elapsed() < 5000)
            Delay(0, 10);
        msg = msg.mid(sep + 1);
        // A later message's "open" ran during this part's wait: the rest of
        // this message was meant for the file it replaced.
        if (state_.OpenCount > expected) {
            LogAt(1, "Left out after a later open: " + msg);
            return;
        }
    }
    ExecCommand(msg);
}

// Runs one command from start to finish: the trace, log and status line first, then the command,
// then any error. Exceptions end here, so callers see a failure only through MyExceptionHandler.
void VelmoraPlayer::ExecCommand(const QString& command) {
    state_.CommandDone = false;
    QString cmd = command;
    // Several commands are compared as whole words, so "stop" with a line end left on it would
    // match nothing.
    while (cmd.endsWith(QLatin1Char('\r')) || cmd.endsWith(QLatin1Char('\n')))
        cmd.chop(1);
    if (commandTrace) commandTrace(cmd, false);
    LogAt(1, "In: " + cmd);
    LogAt(3, HexDump(cmd));
    // A command from the host is not a local stop. Clearing this lets stopCommand keep
    // CurrentFile, so that a later "play" still has its file.
    state_.StoppedLocally = false;
    window_->ShowStatus(cmd);
    QString error;
    try {
        if (!settings_.NetRemote && cmd != QLatin1String("close")) {
            // The host's window would come to the front here; the bus has no
            // foreground, the host keeps its own focus.
            if (state_.HostWindow.isEmpty()) FindHost();
        }
        // The x is a mode, not part of the name: "xplay" runs as "play" with CrossMode on. A
        // command without it switches the mode off again.
        state_.CrossMode = cmd.startsWith(QLatin1Char('x'));
        runCommand(state_.CrossMode ? cmd.mid(1) : cmd);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        if (error.isEmpty()) error = QStringLiteral("Unknown error");
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // Set before the error is reported, so the command already counts as finished while the
    // handler runs.
    state_.CommandDone = true;
    if (commandTrace) commandTrace(cmd, true);
    if (!error.isEmpty()) MyExceptionHandler(error);
}

// The first group that knows the command returns true and ends the chain. A command no group knows
// is dropped without a reply.
void VelmoraPlayer::runCommand(const QString& cmd) {
    runMediaCommand(cmd) || runFadeCommand(cmd) || runWindowCommand(cmd) || runLevelCommand(cmd);
}

// "open", "play", "size", "livefeed", "pause": the first part of the table.
bool VelmoraPlayer::runMediaCommand(const QString& cmd) {
    if (cmd.startsWith(QLatin1String("open"))) {
        const QString path = TrimBlanks(cmd.mid(4));
        if (path.isEmpty()) {
            SendMsg(QStringLiteral("errorOpen command without a file."));
            return true;
        }
        state_.LiveFeedOn = false;
        // With "xopen" the current film must keep playing, as the coming cross-fade starts from
        // it; a plain "open" ends it here.
        if (state_.Playing && !state_.CrossMode) {
            media_->StopPositionTimer();
            state_.Playing = false;
        }
        // The name as sent, else (a show written on Windows) the file that
        // matches it without regard to case.
        const QString found = FindFileNoCase(path);
        state_.CurrentFile = found.isEmpty() ? path : found;
        OpenMenu();
    } else if (cmd.startsWith(QLatin1String("play"))) {
        // The camera picture stays until the next "open" clears LiveFeedOn; until then "play" is
        // ignored without an error.
        if (state_.LiveFeedOn) return true;
        if (state_.CurrentFile.isEmpty()) {
            SendMsg(QStringLiteral("errorPlay command without an Open file."));
            return true;
        }
        RaisePriority();
        media_->PlaytheFile();
    } else if (cmd.startsWith(QLatin1String("size"))) {
        const QStringList parts = cmd.mid(4).split(QLatin1Char('|'));
        // A missing field becomes an empty string instead of an access past the end of the list.
        auto part = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
        const int l = StrToInt(part(0)), t = StrToInt(part(1));
        const int w = StrToInt(part(2)), h = StrToInt(part(3));
        media_->SizeWindow(l, t, w, h);
    } else if (cmd == QLatin1String("livefeed")) {
        state_.LiveFeedOn = true;
        media_->PlayDevice();
    } else if (cmd == QLatin1String("pause")) {
        media_->Pause();
        state_.Playing = false;
        state_.Paused = true;
    } else {
        return false;
    }
    return true;
}

// "fade"/"xfade", "infade", "upfade", "outfade", "show", "goto".
bool VelmoraPlayer::runFadeCommand(const QString& cmd) {
    if (cmd.startsWith(QLatin1String("fade"))) {
        if (state_.CrossMode) { // prepares the next "xplay"; nothing moves yet
            const int ms = StrToInt(TrimBlanks(cmd.mid(4)));
            // One step per 50 ms: 1000 ms gives 20 steps of 12.75 each. The minimum of 2 keeps
            // short or zero times from dividing by zero and gives steps of 127.5.
            const int steps = std::max(2, ms / 50);
            state_.CrossStep = 255.0 / steps;
            state_.PictReplyPending = true;
        } else {
            state_.FadingOut = true;
            state_.MuteAtBlack = false;
            media_->fadeout(TrimBlanks(cmd.mid(4)));
        }
    } else if (cmd.startsWith(QLatin1String("infade"))) {
        // The fade starts from full black whatever was on the screen before, and FadingOut false
        // makes it run towards the picture.
        state_.Darkness = 255;
        state_.FadingOut = false;
        state_.PictReplyPending = true;
        media_->fadeout(TrimBlanks(cmd.mid(6)));
    } else if (cmd.startsWith(QLatin1String("upfade"))) {
        // A "volume" that is still pending takes over this command: the duration then ramps the
        // sound, and the picture does not fade.
        if (state_.VolumeChangePending) {
            media_->Changevol(TrimBlanks(cmd.mid(6)));
        } else {
            state_.FadingOut = false;
            media_->fadeout(TrimBlanks(cmd.mid(6)));
        }
    } else if (cmd.startsWith(QLatin1String("outfade"))) {
        media_->StopPositionTimer();
        state_.FadingOut = true;
        // With nothing playing, the fade starts from the set brightness; during play it goes on
        // from the present darkness.
        if (!state_.Playing) state_.Darkness = state_.BrightLevel;
        state_.MuteAtBlack = true;
        media_->fadeout(TrimBlanks(cmd.mid(7)));
    } else if (cmd.startsWith(QLatin1String("show"))) {
        const int n = StrToInt(cmd.mid(4));
        if (!state_.Playing) return true;
        state_.Darkness = n;
        media_->ShowFader(n);
    } else if (cmd.startsWith(QLatin1String("goto"))) {
        // The number is converted before the MediaLoaded test, so a malformed time is reported
        // even when no file is loaded.
        const long long t = StrToInt64(TrimBlanks(cmd.mid(4)));
        if (!state_.MediaLoaded) return true;
        if (settings_.TimePosition) state_.TimedPosition = double(t);
        media_->SetCurrPos(true, t);
    } else {
        return false;
    }
    return true;
}

// "hide", "close", "full", "stop", "allstop", "reset".
bool VelmoraPlayer::runWindowCommand(const QString& cmd) {
    if (cmd == QLatin1String("hide"))
        window_->ToggleControls();
    else if (cmd == QLatin1String("close"))
        window_->CloseWindow();
    else if (cmd == QLatin1String("full"))
        window_->ToggleFullScreen();
    else if (cmd == QLatin1String("stop"))
        stopCommand(false);
    else if (cmd == QLatin1String("allstop"))
        stopCommand(true);
    else if (cmd == QLatin1String("reset")) {
        if (!settings_.NetRemote) FindHost();
    } else {
        return false;
    }
    return true;
}

// "bright", "volume", "loop", "which", "restore", "cue".
bool VelmoraPlayer::runLevelCommand(const QString& cmd) {
    if (cmd.startsWith(QLatin1String("bright"))) {
        // 255 is black and 0 fully bright, so the percentage is turned round: 50 gives 127 after
        // truncation, and 120 gives -51, which is held at 0.
        const int b = StrToInt(TrimBlanks(cmd.mid(6)));
        // The level is an opacity: a percentage outside 0..100 gives its limit.
        state_.BrightLevel = int(std::clamp<long long>(Trunc(255 - b / 100.0 * 255), 0, 255));
    } else if (cmd.startsWith(QLatin1String("volume"))) {
        const int v = StrToInt(TrimBlanks(cmd.mid(6)));
        state_.VolumeTarget = v;
        // During play the new level is only noted, and only if it differs from the present one;
        // the next "upfade" carries it out. Otherwise it becomes the SoundCap at once.
        state_.VolumeChangePending = state_.Playing && media_->SoundLevel() != v;
        if (!state_.Playing) state_.SoundCap = v;
    } else if (cmd.startsWith(QLatin1String("loop"))) {
        // Converted before Looping is set, so a malformed time leaves the loop state unchanged.
        const long long t = StrToInt64(TrimBlanks(cmd.mid(4)));
        state_.Looping = true;
        state_.LoopEnd = t;
    } else if (cmd == QLatin1String("which")) {
        if (settings_.NetRemote) SendMsg("which" + QString::number(settings_.Which));
    } else if (cmd == QLatin1String("restore")) {
        window_->RestoreWindow();
    } else if (cmd.startsWith(QLatin1String("cue"))) {
        const QString arg = cmd.mid(3);
        // Only the first bar separates: "cue255|One|Two" shows "One|Two" in colour 255.
        const qsizetype bar = arg.indexOf(QLatin1Char('|'));
        const int colour = StrToInt(bar < 0 ? QString() : arg.left(bar));
        media_->ShowCard(colour, bar < 0 ? QString() : arg.mid(bar + 1));
    } else {
        return false;
    }
    return true;
}

void VelmoraPlayer::stopCommand(bool allPlayers) {
    // Must come before the resets below, because ActivePlayer still has to name the player that is
    // to be stopped.
    media_->Stop(allPlayers);
    state_.Darkness = 255;
    state_.FadingOut = false;
    state_.ActivePlayer = 0;
    state_.OtherPlayer = 1;
    state_.Playing = false;
    if (state_.StoppedLocally) state_.CurrentFile.clear();
    state_.MediaLoaded = false;
}
