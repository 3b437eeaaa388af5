// SPDX-License-Identifier: GPL-3.0-or-later
// Video cues: preparing, selecting and firing them, and stop, pause, resume
// and the fades for the players.
#include "tavrel/control/videocontrol.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/writelog.h"
#include "tavrel/playback/filekinds.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/show/cuelistrow.h"

#include <QFileInfo>
#include <cmath>

using namespace PlayColours;

namespace {
// ParseDVD refuses a cue text with characters below 0x20, so this separator cannot turn up inside
// a file name or a time.
const QString Sep = QString(QChar(0x1E)); // between the commands of one message

// The numbers stand in the cue's Action cell. cellInt() gives 0 for a cell it cannot parse, so
// such a cue counts as Play.
enum Action { Play = 0, Pause = 1, Resume = 2, FadeOut = 3, Stop = 4 };

QString withoutBlanks(QString text) {
    return text.remove(QLatin1Char(' '));
}
} // namespace

// Both position timers are registered with a 100 ms interval. pb_ is not among the arguments and
// must be set before a cue is prepared, since nearly every step goes through it.
VideoControl::VideoControl(VideoSends& sends, CueData& data, PlaybackView& view, TimerList& timers)
    : sends_(sends), data_(data), view_(view), timers_(timers) {
    timers_.add(MainTimer, 100, false, [this] { dvdloc(); });
    timers_.add(SlaveTimer, 100, false, [this] { slaveloc(); });
}

void VideoControl::reset() {
    timers_.stop(MainTimer);
    timers_.stop(SlaveTimer);
    main_ = Side();
    slave_ = Side();
    SlaveCue = NetCue = CrossFadeCue = LiveFeed = false;
    VideoFile.clear();
    VideoStart.clear();
    NetRow = NetPlayRow = -1;
    NetOpenSum = 0;
    // One entry for each of the four network players: the row it was last told to play, -1 for
    // none.
    NetPlayingRow = {-1, -1, -1, -1};
    sends_.setSlaveCue(false);
}

QString VideoControl::cell(int row, int col) const {
    return data_.at(row, col);
}

// Text that is no number reads as 0, so callers cannot tell it from a real 0.
int VideoControl::cellInt(int row, int col) const {
    return ParseInt(data_.at(row, col)).value_or(0);
}

bool VideoControl::validRow(int row) const {
    return row >= 0 && row < data_.rowCount();
}

// A cue that cannot be prepared and a player's "error" reply need no answer:
// the show goes on, the operator reads it in the notice area.
void VideoControl::errorBox(const QString& title, const QString& text) {
    ShowNotice(title, text, DialogKind::Error);
}

// Bit 0 stands for player 1 and bit 3 for player 4, so 5 means players 1 and 3. The mask comes
// from the selected row, whereas prepareNetwork takes it from the row being prepared.
int VideoControl::netMask() const {
    return cellInt(pb_->st.SelRow, Col::NetPorts) & 15;
}

// Network players remember the row they were told to play; a fade or stop
// gives that row its idle colour.
void VideoControl::sendNetVideo(const QString& cmd, int mask) {
    // The command is searched for words, so only commands without a file name may come through
    // here. The opens call sends_.SendNetVideo directly; a file called "play.mp4" would otherwise
    // count as a play.
    sends_.SendNetVideo(cmd, mask);
    for (int n = 1; n <= 4; ++n) {
        // A player that is not connected keeps its remembered row.
        if (!(mask & (1 << (n - 1))) || !sends_.NetConnected(n)) continue;
        int& playing = NetPlayingRow[size_t(n - 1)];
        if (cmd.contains(QLatin1String("play")))
            playing = pb_->st.SelRow;
        else if (cmd.contains(QLatin1String("outfade")) || cmd.contains(QLatin1String("stop")))
            pb_->colour(playing, TypeColours::NetworkVideoPink);
    }
}

// The limit counts waits of 10 ms, not clock time: 4000 allows at most 400 of them. A condition
// that already holds returns without waiting, and it is tested once more after the last wait.
bool VideoControl::waitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; !done() && waited < ms; waited += 10)
        timers_.wait(10);
    return done();
}

// ---- Preparing ----

bool VideoControl::ParseDVD(int row) {
    // Splits the File cell at the first semicolon: "clip one.mp4;100, 250" gives the file "clip
    // one.mp4" and the times "100,250". Blanks are removed from the times only, because they may
    // belong to the file name. CueFault is not cleared here, so a fault set before the call also
    // makes the result false.
    CueState& st = pb_->st;
    const QString text = cell(row, Col::File).trimmed();
    // Comes first because the steps below depend on SlaveCue, NetCue and CrossFadeCue of this row.
    setValues(row, text);
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; })) {
        // A line end or the command separator would cut the player's
        // command in two.
        errorBox("Video Cue Error", "Cue design problem. The cue text holds a control character.");
        st.CueFault = true;
        return false;
    }
    const int semicolon = text.indexOf(QLatin1Char(';'));
    const QString filePart = semicolon < 0 ? text : text.left(semicolon);
    if (prepareLive(filePart)) return true;
    const QString blankFree = withoutBlanks(text);
    // Without a semicolon no file is opened and VideoFile stays as the previous cue left it; the
    // text is read as a start or a list of times.
    if (semicolon < 0) {
        timeList(blankFree);
        return !st.CueFault;
    }
    VideoFile = filePart;
    const QString rest = withoutBlanks(text.mid(semicolon + 1));
    if (NetCue) {
        prepareNetwork(row, rest);
        return !st.CueFault;
    }
    cueSide().File = VideoFile;
    // False only when the file is not found. A player that does not answer in time gives a notice,
    // and preparing goes on.
    if (!openOnPlayer(CrossFadeCue ? QStringLiteral("xopen") : QStringLiteral("open")))
        return false;
    // Must follow the open, since timeList may send a "goto" that is meant for the new file.
    timeList(rest);
    LogAt(1, "DVD " + rest);
    return !st.CueFault;
}

void VideoControl::setValues(int row, const QString&) {
    CueState& st = pb_->st;
    st.ControlCue = false;
    LiveFeed = false;
    // The cell holds tenths of a second: 15 becomes 1500 ms.
    st.FadeMs = cellInt(row, Col::FadeIn) * 100;
    VideoBright = cell(row, Col::Level2L).trimmed();
    VideoVolume = cell(row, Col::Level2R).trimmed();
    // The sign is a flag and the size is the time: -3 sets AutoFade and gives FadeSecs 3.
    st.AutoFade = cellInt(row, Col::FadeTime) < 0;
    FadeSecs = std::abs(cellInt(row, Col::FadeTime));
    VideoSize = QStringList{cell(row, Col::VideoX), cell(row, Col::VideoY), cell(row, Col::VideoW),
                            cell(row, Col::VideoH)}
                    .join(QLatin1Char('|'));
    const QString type = cell(row, Col::CueType).trimmed();
    CrossFadeCue = cell(row, Col::XFade) == QLatin1String("1");
    SlaveCue = type == QLatin1String("5");
    NetCue = type == QLatin1String("8");
    // SendMsg is not told which player to use, so sends_ has to know the kind of cue before the
    // first message goes out.
    sends_.setSlaveCue(SlaveCue);
    // Read after SlaveCue is set, so that the flag lands on the right side. A network cue's loop
    // is read from its row in playCommand instead.
    if (!NetCue) cueSide().Loop = cell(row, Col::Loop) == QLatin1String("1");
}

// The live camera instead of a file.
bool VideoControl::prepareLive(const QString& filePart) {
    // Blanks around the word and its case do not matter. When it matches, ParseDVD ends there, so
    // times after a semicolon are ignored.
    if (filePart.trimmed().toUpper() != QLatin1String("LIVE")) return false;
    sends_.SendMsg(QStringLiteral("livefeed"));
    LiveFeed = true;
    VideoFile = QStringLiteral("LIVE");
    Side& side = cueSide();
    side.File = VideoFile;
    side.Opened = side.Held = false;
    return true;
}

void VideoControl::prepareNetwork(int row, const QString& rest) {
    const int mask = cellInt(row, Col::NetPorts) & 15;
    NetPlayRow = row;
    // Cleared before the open is sent, so that answers to an earlier open do not count for this
    // one.
    NetOpenSum = 0;
    // The players look the name up exactly: they are told the file found here
    // (a show from Windows may name it in another case); a file not found
    // here may exist on the players' machines and goes as written.
    const QString found = FindFileNoCase(VideoFile);
    const QString file = found.isEmpty() ? VideoFile : QFileInfo(found).absoluteFilePath();
    sends_.SendNetVideo((CrossFadeCue ? "xopen" : "open") + file, mask);
    // Only the players that are there are waited for; one that goes away
    // meanwhile is waited for no longer.
    waitFor(
        [&] {
            // Worked out anew at each check. With mask 5 and player 3 gone, live is 1 and the
            // answer of player 1 is enough; with no player connected it is 0 and the wait ends at
            // once. After the time limit the cue goes on regardless.
            int live = 0;
            for (int n = 1; n <= 4; ++n)
                if ((mask & (1 << (n - 1))) && sends_.NetConnected(n)) live |= 1 << (n - 1);
            return (NetOpenSum & live) == live;
        },
        1000);
    // "50,120" gives the start 50 and the loop point 120; without a comma there is only a start,
    // and no "goto" is sent.
    const int comma = rest.indexOf(QLatin1Char(','));
    VideoStart = comma < 0 ? rest : rest.left(comma);
    if (comma < 0) return;
    if (IsVideo(VideoFile) && VideoStart != QLatin1String("0"))
        sends_.SendNetVideo("goto" + VideoStart, mask);
    NetLoopPoint = ParseInt(rest.mid(comma + 1)).value_or(0);
}

// The file of a main or slave cue goes to its player ahead of playing; the
// player is told the file's full path, found without regard to case.
bool VideoControl::openOnPlayer(const QString& openWord) {
    CueState& st = pb_->st;
    const QString found = FindFileNoCase(VideoFile);
    if (found.isEmpty()) {
        errorBox("Video Cue Error", "Cue design problem. The Video file cannot be found!");
        VideoStart = QStringLiteral("0");
        st.CueFault = true;
        return false;
    }
    Side& side = cueSide();
    // Cleared before the open goes out, or the answer to the previous file would end the wait
    // below.
    side.Opened = side.Held = false;
    // While the editor is open nothing is sent to the player; setting Opened here makes the wait
    // end at once.
    if (st.EditorOpen)
        side.Opened = true;
    else
        sends_.SendMsg(openWord + QFileInfo(found).absoluteFilePath());
    // A player that is not linked (gone, never there) is not waited for.
    const auto linked = [&] { return SlaveCue ? sends_.SlaveLinked() : sends_.MainLinked(); };
    // A lost link also ends the wait as done, so the warning appears only for a player that is
    // still linked but silent.
    if (!waitFor([&] { return side.Opened || !linked(); }, 4000)) {
        LogAt(1, SlaveCue ? "Slave Timed out!" : "Main Timed out!");
        ShowNotice(SlaveCue ? QStringLiteral("Slave Video player") : QStringLiteral("Video Player"),
                   QStringLiteral("The player did not answer the open of %1.").arg(VideoFile),
                   DialogKind::Warning);
    }
    return true;
}

// Takes "start" or "start,point,point,point", in tenths of a second for a video. "100,250,300"
// starts at 100 and leaves 250 and 300 to readPoints.
void VideoControl::timeList(const QString& text) {
    CueState& st = pb_->st;
    const int comma = text.indexOf(QLatin1Char(','));
    Side& side = cueSide();
    if (comma < 0) {
        VideoStart = text;
        // A cue without time points plays to its end (points of an earlier
        // cue that was stopped early must not stop this one).
        side.Point = {NoPoint, NoPoint, NoPoint};
        if (!ParseInt(text)) {
            errorBox("DVD/Video Cue Error",
                     "Cue design problem. The DVD track or Video cue is not numeric!");
            VideoStart = QStringLiteral("0");
            st.CueFault = true;
        }
        return;
    }
    VideoStart = text.left(comma);
    if (IsVideo(VideoFile) && VideoStart != QLatin1String("0")) sends_.SendMsg("goto" + VideoStart);
    readPoints(text.mid(comma + 1));
}

// Keeps at most three points and fills the rest with NoPoint: "250,300" gives 250, 300, NoPoint
// and the loop point 300, the last one read. A single value that is no number becomes 100; among
// several it is a fault, and LoopPoint then keeps its old value. split() returns at least one
// entry even for empty text, so count - 1 is a valid index.
void VideoControl::readPoints(const QString& list) {
    Side& side = cueSide();
    side.Point = {NoPoint, NoPoint, NoPoint};
    const QStringList values = list.split(QLatin1Char(','));
    const int count = int(std::min<qsizetype>(values.size(), 3));
    for (int i = 0; i < count; ++i) {
        const std::optional<int> value = ParseInt(values[i]);
        if (!value && count > 1) {
            errorBox("Video Cue Error", "Cue design problem. There is a missing time value.");
            pb_->st.CueFault = true;
            return;
        }
        side.Point[size_t(i)] = value.value_or(100);
    }
    side.LoopPoint = side.Point[size_t(count - 1)];
}

// ---- Selecting ----

void VideoControl::selectVideoCue(int row) {
    // Runs on what ParseDVD left in the members, so the row must have been prepared first. Rows
    // count from 0 and the caption from 1.
    CueState& st = pb_->st;
    view_.setPlayCaption("&Play\r\n#" + QString::number(row + 1));
    view_.setEnabled(PlaybackView::Button::Play, true);
    view_.setEnabled(PlaybackView::Button::DvdResume, false);
    setLevelOnly(row);
    // VideoStart is in tenths of a second: 125 is shown as 12.5 s.
    if (IsVideo(VideoFile))
        view_.setCueTimeLabel(PlaybackEngine::clockText(ParseInt(VideoStart).value_or(0) / 10.0));
    if (NetCue && cellInt(row, Col::Action) == Play) NetRow = row;
    view_.colourList();
    if (st.AutoPlayCue && !st.EditorOpen && !pb_->options.BuildModes) autoPlay();
    // SelRow is compared after autoPlay: if the selection has left this row by then, it is not
    // moved a second time.
    if (st.SelRow == row && (st.AdvanceCode == 5 || st.AdvanceCode == 11) && !st.EditorOpen)
        pb_->BumpRow(false);
}

// A cue whose File is a cue number, selected while its player's video runs,
// only changes the volume and brightness of that video.
void VideoControl::setLevelOnly(int row) {
    // The flags of both sides stay as they are for a network cue; playCommand does not look at
    // them then.
    if (NetCue) return;
    const bool numeric = IsNumeric(cell(row, Col::File));
    if (SlaveCue)
        slave_.LevelOnly =
            !slave_.Held && slave_.PlayRow >= 0 && numeric && timers_.active(SlaveTimer);
    else
        main_.LevelOnly = !main_.Held && numeric && timers_.active(MainTimer);
}

void VideoControl::autoPlay() {
    CueState& st = pb_->st;
    if (NetCue) {
        if (!st.CueFault) pb_->PlayaFile(QStringLiteral("DVD auto"));
    } else if (cueSide().Held) {
        // A held side is resumed even when the cue has a fault, because its file is already on the
        // player.
        dvdresume();
    } else if (!st.CueFault) {
        pb_->PlayaFile(QStringLiteral("DVD auto"));
    }
}

// ---- Firing ----

void VideoControl::fireVideoCue(int row, int action) {
    const QString file = cell(row, Col::File);
    // VideoFile belongs to whichever cue was prepared last, so it is set again here from the row
    // or from the side's file.
    if (NetCue && !IsNumeric(file))
        VideoFile =
            file.contains(QLatin1Char(';')) ? file.left(file.indexOf(QLatin1Char(';'))) : QString();
    else
        VideoFile = cueSide().File;
    // A file that is not a video, such as a still, is fired only once its side is marked Done.
    // Otherwise the whole cue is skipped, bookkeeping and advance included.
    if (!NetCue && !IsVideo(VideoFile) && !cueSide().Done) return;
    switch (action) {
    case Play:
        // Row changes before play(), while PlayRow still holds the earlier cue; play() compares
        // the two to find the row whose colour and time it must clear.
        if (NetCue)
            NetRow = row;
        else
            cueSide().Row = row;
        play(row);
        break;
    case Pause:
        pb_->cuePause();
        break;
    case Resume:
        dvdresume();
        break;
    case FadeOut:
        fadeOut(row);
        break;
    case Stop:
        if (NetCue)
            sendNetVideo(QStringLiteral("stop"), netMask());
        else
            pb_->StopPlay(cueSide().Row);
        break;
    default:
        break;
    }
    // Must follow the action: it overwrites Held and PlayRow, which play() and the command it
    // builds still read.
    bookkeeping(row, action);
    view_.showPlaying();
    advanceAfter(action);
}

void VideoControl::fadeOut(int row) {
    const int fadeMs = pb_->st.FadeMs;
    if (NetCue) {
        sendNetVideo("outfade" + QString::number(fadeMs), netMask());
        return;
    }
    cueSide().Done = false;
    cueSide().Fading = true;
    sends_.SendMsg("outfade" + QString::number(fadeMs));
    // The countdown takes whole seconds, with halves going to the even number: 1500 ms and 2500 ms
    // both give 2. A fade of 0 ms has no countdown.
    if (fadeMs >= 1) pb_->startFadeCountdown(row, int(RoundHalfEven(fadeMs / 1000.0)));
}

void VideoControl::play(int row) {
    if (!NetCue) {
        Side& side = cueSide();
        if (side.PlayRow != side.Row && side.PlayRow >= 0) {
            pb_->colour(side.PlayRow, pb_->idleColour(side.PlayRow));
            pb_->setTimeCell(side.PlayRow, QString());
        }
        side.Pos = 0;
        side.Fading = false;
        // A still sends no position, so its time is counted from this moment; -1 marks a video,
        // whose time comes from Pos.
        side.PictureSince = IsVideo(VideoFile) ? -1 : timers_.now();
    }
    // Building the command also starts the position timer of a main or slave video (see
    // sideCommand), so it must be called just once for each play.
    const QString command = playCommand(row);
    if (NetCue) {
        sendNetVideo(command, netMask());
        NetRow = row;
    } else {
        sends_.SendMsg(command);
    }
}

// Joins the commands with Sep in the order the player gets them. With FadeMs 500 a plain video
// gives bright, volume, size, play, infade500; with a cross-fade, xfade500 comes first and the
// play word is xplay.
QString VideoControl::playCommand(int row) {
    const CueState& st = pb_->st;
    const QString fade = QString::number(st.FadeMs);
    const QString playWord = CrossFadeCue ? QStringLiteral("xplay") : QStringLiteral("play");
    QString cmd = "bright" + VideoBright;
    // A still gets no volume, loop or position timer.
    if (!IsVideo(VideoFile)) {
        cmd += Sep + "size" + VideoSize + Sep + playWord;
        return CrossFadeCue ? "xfade" + fade + Sep + cmd : cmd + Sep + "infade" + fade;
    }
    // Leaves before the play word is added and the timer started, so the running video carries on
    // with only its levels changed.
    if (!NetCue && cueSide().LevelOnly)
        return "volume" + cell(row, Col::Level2R).trimmed() + Sep + "bright" +
               cell(row, Col::Level2L).trimmed();
    cmd += Sep + "volume" + VideoVolume + Sep + "size" + VideoSize + Sep + playWord;
    if (CrossFadeCue) cmd = "xfade" + fade + Sep + cmd;
    if (NetCue) {
        cmd += Sep + "infade" + fade;
        if (cell(row, Col::Loop) == QLatin1String("1"))
            cmd += Sep + "loop" + QString::number(NetLoopPoint);
        return cmd;
    }
    return cmd + sideCommand(cueSide(), SlaveCue);
}

// The fade-in, the position timer and the loop of a main or slave video.
QString VideoControl::sideCommand(const Side& side, bool slave) {
    QString cmd;
    // A held video continues without a fade-in, and a cross-fade already carries its time in
    // "xfade".
    if (!side.Held && !CrossFadeCue)
        cmd += Sep + (side.LevelOnly ? "upfade" : "infade") + QString::number(pb_->st.FadeMs);
    startTimer(slave);
    if (side.Loop) cmd += Sep + "loop" + QString::number(side.LoopPoint);
    return cmd;
}

void VideoControl::bookkeeping(int row, int action) {
    if (NetCue) {
        NetPlayRow = row;
    } else {
        Side& side = cueSide();
        // Every action but Pause ends the hold.
        if (action != Pause) side.Held = false;
        // Row is the row that started the video, row the one just fired. If row 8 fades the video
        // of row 5, then 5 turns green and 8 lime; when both are the same, the later lime stays.
        if (action != Stop) pb_->colour(side.Row, Green);
        side.PlayRow = row;
        side.LastStart = ParseInt(VideoStart).value_or(0);
    }
    pb_->colour(row, Lime);
    updateResumeButton();
}

// The codes come in pairs six apart, such as 2 and 8. Codes 5 and 11 are handled on selection in
// selectVideoCue, and 1, 4, 7 and 10 at the end of a video in advanceAfterEnd.
void VideoControl::advanceAfter(int action) {
    const int code = pb_->st.AdvanceCode;
    const auto among = [code](std::initializer_list<int> codes) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    if (action == Play && among({2, 8}))
        pb_->BumpRow(false);
    else if (((action == Pause || action == Resume) && among({2, 8})) ||
             (action == FadeOut && among({2, 3, 8, 9})) || (action == Stop && among({1, 7})))
        pb_->BumpRow(true);
}

// ---- Stop, pause, fades ----

void VideoControl::stopVideo(int row) {
    if (NetCue) {
        sendNetVideo(QStringLiteral("stop"), netMask());
        pb_->colour(row, TypeColours::NetworkVideoPink);
        return;
    }
    sends_.SendMsg(QStringLiteral("stop"));
    timers_.stop(SlaveCue ? SlaveTimer : MainTimer);
    // With the timer stopped, Held off and PictureSince at -1, showing() no longer lists this
    // side. Done lets a still be fired on it again.
    Side& side = cueSide();
    side.Held = false;
    side.Done = true;
    side.PictureSince = -1;
    pb_->colour(row, SlaveCue ? TypeColours::SlaveVideoViolet : TypeColours::Purple);
    pb_->setTimeCell(row, QString());
    view_.setEnabled(PlaybackView::Button::DvdResume, false);
}

void VideoControl::pauseVideo() {
    if (NetCue) {
        sendNetVideo(QStringLiteral("pause"), netMask());
        return;
    }
    timers_.stop(SlaveCue ? SlaveTimer : MainTimer);
    sends_.SendMsg(QStringLiteral("pause"));
    Side& side = cueSide();
    // Held keeps the video in showing() although its timer has stopped, and lets autoPlay resume
    // it instead of starting it anew.
    side.Held = true;
    if (side.PlayRow >= 0) pb_->colour(side.PlayRow, pb_->idleColour(side.PlayRow));
    side.ResumeRow = pb_->st.SelRow;
    view_.setEnabled(PlaybackView::Button::DvdResume, true);
}

void VideoControl::fadeVideo() {
    if (NetCue) {
        sendNetVideo(QStringLiteral("outfade1000"), netMask());
        return;
    }
    // The fade always takes 1000 ms, whatever the cue's own FadeMs. Unlike fadeOut, it leaves Done
    // alone and starts no countdown.
    sends_.SendMsg(QStringLiteral("outfade1000"));
    cueSide().Held = false;
    cueSide().Fading = true;
    updateResumeButton();
}

void VideoControl::fadeAllVideo() {
    // Main and slave are addressed by name, because SendMsg depends on the kind of the current
    // cue. The mask 15 covers all four network players.
    if (sends_.SlaveLinked()) sends_.SendSlaveMsg(QStringLiteral("outfade1000"));
    if (sends_.MainLinked()) sends_.SendHostMsg(QStringLiteral("outfade1000"));
    sendNetVideo(QStringLiteral("outfade1000"), 15);
    main_.Held = slave_.Held = false;
    main_.Fading = slave_.Fading = true;
    updateResumeButton();
}

void VideoControl::stopAllVideo() {
    timers_.stop(MainTimer);
    timers_.stop(SlaveTimer);
    // Sets the same marks on both sides as stopVideo does on one, so that stills can be fired
    // again and their time stops counting.
    main_.Done = slave_.Done = true;
    main_.PictureSince = slave_.PictureSince = -1;
    if (sends_.SlaveLinked()) sends_.SendSlaveMsg(QStringLiteral("allstop"));
    if (sends_.MainLinked()) sends_.SendHostMsg(QStringLiteral("allstop"));
    sendNetVideo(QStringLiteral("stop"), 15);
}

// ---- Advance ----

bool VideoControl::advanceAfterEnd(int row, int advanceCode) {
    // Codes 1 and 7 hold for the play row and any row after it, 4 and 10 for the play row alone.
    // With the main video on row 5 and row 7 asked for, code 1 gives true and code 4 false.
    return (advanceCode == 1 && row >= main_.PlayRow) ||
           (advanceCode == 7 && row >= slave_.PlayRow) ||
           (advanceCode == 4 && row == main_.PlayRow) ||
           (advanceCode == 10 && row == slave_.PlayRow);
}

bool VideoControl::isPlayRow(int row) const {
    return row == main_.PlayRow || row == slave_.PlayRow;
}

std::vector<VideoShowing> VideoControl::showing() const {
    std::vector<VideoShowing> shown;
    for (const bool slave : {false, true}) {
        const Side& side = slave ? slave_ : main_;
        // Skips a side that has no row yet or whose row is past the end of the list.
        if (!validRow(side.Row)) continue;
        VideoShowing v;
        v.row = side.Row;
        v.fading = side.Fading;
        if (side.PictureSince >= 0) {
            v.picture = true;
            v.elapsed = double(timers_.now() - side.PictureSince) / 1000.0;
        } else if (timers_.active(slave ? SlaveTimer : MainTimer) || side.Held) {
            v.held = side.Held;
            v.looping = side.Loop;
            v.elapsed = side.Pos / 10.0;
            // An end is given only where a first point is set and the video does not loop; Point
            // and Pos are tenths of a second, so 250 becomes 25.0 s.
            if (side.Point[0] < NoPoint && !side.Loop) v.end = side.Point[0] / 10.0;
        } else {
            continue;
        }
        shown.push_back(v);
    }
    return shown;
}

int VideoControl::playRow(bool master) const {
    return master ? main_.PlayRow : slave_.PlayRow;
}
