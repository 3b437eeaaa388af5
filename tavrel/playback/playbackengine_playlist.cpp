// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist cues: an M3U file played entry after entry as one cue.
//
// Each playlist cue row keeps its own list of entries, so two playlist cues
// (a Normal and a Background one, say) move on independently. When an entry
// ends, the next one replaces the row's source and mixer and starts at the
// level and pan the ended entry had, so a level set during the playlist
// carries on. A slide in progress carries on too: the next entry continues
// it toward the same target over the time that was left, and the handler
// waiting for its end (a fade-out's, a level change's) moves with it. So a
// fade-out that was running when an entry ended fades the next entry out to
// its end and stops the cue as it would have stopped the first.
#include "tavrel/playback/playbackengine.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/show/cuelistrow.h"

#include <QFileInfo>
#include <chrono>

using namespace audio;

struct PlaybackEngine::Carry {
    float volume = 1, pan = 0;
    struct Slide {
        Attribute attribute;
        float target;
        int ms; // left to run
    };
    std::vector<Slide> slides;
    std::vector<Handler> handlers; // slide-done handlers waiting on the ended entry
};

QString PlaybackEngine::Playplaylist(const QString& Filename) {
    const int row = channels_.SelRow;
    if (!validRow(row)) return {};
    auto list = std::make_unique<PlaylistReader>();
    if (!list->open(Filename)) {
        LogAt(1, "Playlist cannot be read: " + Filename);
        return {};
    }
    while (const auto entry = list->next()) {
        const QString path = list->resolve(*entry);
        if (!path.isEmpty()) {
            rowState(row).entryName = entryFileName(*entry);
            rowState(row).playlist = std::move(list);
            rowState(row).playlistCard = engine_.device();
            return path;
        }
        if (!channels_.Quiet)
            ShowNotice("Missing File",
                       "Unable to find " + *entry + "." + "\n\r" +
                           "Please check your spelling or directories.",
                       DialogKind::Warning);
    }
    return {};
}

PlaybackEngine::Carry PlaybackEngine::carryOf(Handle channel) const {
    Carry c;
    engine_.getAttribute(channel, Attribute::Volume, &c.volume);
    engine_.getAttribute(channel, Attribute::Pan, &c.pan);
    const int64_t pos = std::max<int64_t>(engine_.position(channel), 0);
    for (Attribute a : {Attribute::Volume, Attribute::Pan}) {
        const auto it = slides_.find({channel, int(a)});
        if (!engine_.isSliding(channel, a) || it == slides_.end()) continue;
        const SlidePlan& p = it->second;
        const auto ran = int(engine_.framesToSeconds(pos - p.startPos) * 1000);
        c.slides.push_back({a, p.target, std::max(p.ms - ran, 1)});
    }
    for (const SlideSync& s : slideSyncs_)
        if (s.channel == channel) c.handlers.push_back(s.handler);
    return c;
}

void PlaybackEngine::takeOver(Handle source, const Carry& carry) {
    engine_.setAttribute(source, Attribute::Pan, carry.pan);
    engine_.setAttribute(source, Attribute::Volume, carry.volume);
    for (Handler h : carry.handlers)
        sync(source, SyncType::Slide, 0, h);
    for (const Carry::Slide& s : carry.slides)
        slide(source, s.attribute, s.target, s.ms);
}

void PlaybackEngine::forgetSource(Handle channel) {
    std::erase_if(slideSyncs_, [channel](const SlideSync& s) { return s.channel == channel; });
    std::erase_if(slides_, [channel](const auto& s) { return s.first.first == channel; });
}

CueSettings PlaybackEngine::settingsOf(int row) const {
    CueSettings c;
    c.LevelL = cellInt(row, Col::LevelL);
    c.LevelR = cellInt(row, Col::LevelR);
    for (int i = 0; i < 5; ++i)
        c.Eq[size_t(i)] = cellInt(row, Col::Eq1 + i);
    c.Reverb1 = cellInt(row, Col::Reverb1);
    c.Reverb2 = cellInt(row, Col::Reverb2);
    c.StartTime = "0";
    c.StopTime = "0";
    c.CurType = cell(row, Col::CueType).trimmed();
    c.SpeakerMask = cellInt(row, Col::Speakers);
    c.MonoMode = !cell(row, Col::Stereo).isEmpty() && cell(row, Col::Stereo) != "1";
    c.AdvanceCode = cellInt(row, Col::Advance);
    c.PanSlider = channels_.row(row).CueBalance.load();
    return c;
}

// Opens an entry for `row` with the row's own settings and on the card of
// its cue, whatever cue is selected meanwhile. `current`: the ended entry was
// the current source (the sliders act on it), so the new one becomes it.
Handle PlaybackEngine::loadEntry(int row, const QString& path, const QString& entry, bool current,
                                 std::unique_ptr<Decoder> opened) {
    const CueSettings keep = channels_.cue;
    const int keepRow = channels_.SelRow;
    const Handle keepSource = channels_.CurSource, keepMixer = channels_.CurMixer;
    const int card = engine_.device();
    const int cueCard = rowState(row).playlistCard;
    const bool otherCard = cueCard > 0 && cueCard != card && engine_.setDevice(cueCard);

    channels_.cue = settingsOf(row);
    channels_.SelRow = row;
    const Handle source = channels_.LoadEntry(path, entry, std::move(opened));

    if (otherCard) engine_.setDevice(card);
    channels_.cue = keep;
    channels_.SelRow = keepRow;
    if (!current) {
        channels_.CurSource = keepSource;
        channels_.CurMixer = keepMixer;
    }
    return source;
}

// `followed`: the next entry, added to the mixer ahead, took over at the
// end of this one, sample by sample; else it is opened and started now.
void PlaybackEngine::PlaylistNextProc(Handle channel, uint64_t followed) {
    int row = -1;
    std::vector<int> users; // the cue, and control cues that act on its source
    for (int i = 0; i < rowCount() && channel; ++i)
        if (rowAudio(i).CueSource == channel) {
            if (row < 0) row = i;
            users.push_back(i);
        }
    if (!isPlaylistRow(row)) return; // stopped or replaced meanwhile
    RowState& rs = rowState(row);
    if (followed && rs.next && rs.next->source) {
        followOn(row, channel, users);
        return;
    }
    // Nothing to do when the fade's handler, queued right behind this event,
    // ends the cue.
    if (fadedOut(channel)) return;
    const Carry carry = carryOf(channel);
    const bool current = channels_.CurSource == channel;
    forgetSource(channel);
    engine_.freeChannel(channel); // its mixer ends and frees itself
    for (int u : users)
        rowAudio(u).CueSource = 0;
    if (current) channels_.CurSource = channels_.CurMixer = 0;
    setTimeCell(row, QString());

    std::optional<QString> entry;
    std::unique_ptr<Decoder> opened; // waits for an open still running
    if (rs.next && rs.next->opening.valid()) opened = rs.next->opening.get();
    if (rs.next)
        entry = rs.next->entry;
    else
        entry = nextEntry(row);
    rs.next.reset(); // one that was added too late leaves with the ended entry's mixer
    if (!entry) {
        endPlaylist(row);
        return;
    }
    const QString path = rowState(row).playlist->resolve(*entry);
    if (path.isEmpty()) {
        endPlaylist(row);
        ShowNotice("Missing File",
                   "Unable to find " + *entry + "." + "\n\r" + "Please check your playlist.",
                   DialogKind::Error);
        return;
    }
    const Handle source = loadEntry(row, path, *entry, current, std::move(opened));
    if (!source) {
        endPlaylist(row); // reported by the load
        return;
    }
    rs.entryName = entryFileName(*entry);
    for (int u : users)
        rowAudio(u).CueSource = source;
    takeOver(source, carry);
    startEntry(row, source);
}

// A fade-out that finished together with the entry.
bool PlaybackEngine::fadedOut(Handle channel) const {
    const auto fade = slides_.find({channel, int(Attribute::Volume)});
    return fade != slides_.end() && fade->second.target < 0 &&
           !engine_.isSliding(channel, Attribute::Volume) &&
           std::any_of(slideSyncs_.begin(), slideSyncs_.end(),
                       [channel](const SlideSync& s) { return s.channel == channel; });
}

// The entry after the one that ended; with Loop the list starts again.
std::optional<QString> PlaybackEngine::nextEntry(int row) {
    PlaylistReader& list = *rowState(row).playlist;
    auto entry = list.next();
    if (!entry && cell(row, Col::Loop) == QLatin1String("1")) {
        list.rewind();
        entry = list.next();
    }
    return entry;
}

// The next entry plays in the cue's role, from its start.
void PlaybackEngine::startEntry(int row, Handle source) {
    enterEntry(row, source, sync(source, SyncType::End, 0, Handler::PlaylistNext));
    if (!engine_.play(rowAudio(row).CueMixer, true)) {
        LogAt(1, "Play error: " + QString::number(int(engine_.lastError())));
        engine_.freeChannel(rowAudio(row).CueMixer);
        rowAudio(row).CueSource = 0;
        endPlaylist(row);
        return;
    }
    LogAt(1, "Playlist cue " + QString::number(row + 1) + " plays its next entry");
    startRunTimer();
    prepareNext(row);
}

// The row's entry is `source` now: its role, labels and run timer.
void PlaybackEngine::enterEntry(int row, Handle source, SyncHandle end) {
    RowState& rs = rowState(row);
    rs.laterEntry = true;
    const QString type = cell(row, Col::CueType).trimmed();
    if (type == QLatin1String("0")) {
        st.NormalRow = row;
        channels_.NormalSource = source;
        st.NormalActive = true;
        st.NormalEndSync = end;
    } else if (type == QLatin1String("1")) {
        st.BackgroundRow = row;
        channels_.BackgroundSource = source;
        st.BackgroundActive = true;
        st.BkgdEndSync = end;
    } else {
        st.IndependentRow = row;
        rs.CueEndSync = end;
    }
    const double length = fixfilelength(engine_, source);
    view_.setCueTimeLabel(clockText(length));
    view_.resetHotSlide();
    view_.showEditorStartStop("0", QString::asprintf("%4.2f", length));
    st.RunTimerRow = row;
}

// Reads the entry after the one that has just started and opens it off the
// main thread (MIDI files, and entries that are missing, are opened or
// reported when their turn comes).
void PlaybackEngine::prepareNext(int row) {
    RowState& rs = rowState(row);
    if (!rs.playlist) return;
    auto next = std::make_unique<NextEntry>();
    next->entry = nextEntry(row);
    if (next->entry) next->path = rs.playlist->resolve(*next->entry);
    const QString ext = QFileInfo(next->path).suffix().toLower();
    if (!next->path.isEmpty() && ext != "mid" && ext != "m3u" && ext != "cda") {
        const std::string file = next->path.toStdString();
        const unsigned flags = settingsOf(row).MonoMode ? unsigned(SourceMono) : 0u;
        next->opening = std::async(openAhead, [file, flags, rate = engine_.mixRate()] {
            Error e = Error::Ok;
            return AudioEngine::openFile(file, flags, rate, &e);
        });
    }
    rs.next = std::move(next);
}

// Once the next entry is open, it waits behind the playing one in the row's
// mixer. One that cannot be set up is opened again, and reported, at its turn.
void PlaybackEngine::attachNext(int row) {
    NextEntry* next = rowState(row).next.get();
    if (!next || next->source || !next->opening.valid()) return;
    if (next->opening.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) return;
    std::unique_ptr<Decoder> decoder = next->opening.get();
    if (!decoder) return;
    const CueSettings keep = channels_.cue;
    const int keepRow = channels_.SelRow;
    channels_.cue = settingsOf(row);
    channels_.SelRow = row;
    next->source = channels_.LoadFollower(std::move(decoder), next->fx);
    channels_.cue = keep;
    channels_.SelRow = keepRow;
    if (next->source) next->endSync = sync(next->source, SyncType::End, 0, Handler::PlaylistNext);
}

// The next entry took over in the same mixer at the frame the ended one
// stopped, with its level, pan and slides: only the bookkeeping follows.
void PlaybackEngine::followOn(int row, Handle ended, const std::vector<int>& users) {
    const std::unique_ptr<NextEntry> next = std::move(rowState(row).next);
    const Handle source = next->source;
    engine_.followerTookOver(ended, source);
    moveSlides(ended, source);
    rowState(row).entryName = next->entry ? entryFileName(*next->entry) : QString();
    const bool current = channels_.CurSource == ended;
    engine_.freeChannel(ended);
    for (int u : users)
        rowAudio(u).CueSource = source;
    if (current) channels_.CurSource = source;
    RowAudio& ra = rowAudio(row);
    ra.CueFx = next->fx;
    ra.CueLength = fixfilelength(engine_, source);
    setTimeCell(row, QString());
    enterEntry(row, source, next->endSync);
    LogAt(1, "Playlist cue " + QString::number(row + 1) + " follows on with its next entry");
    startRunTimer();
    prepareNext(row);
}

// Slides and the handlers waiting for them now belong to `to`, which goes on
// from the end of `from`.
void PlaybackEngine::moveSlides(Handle from, Handle to) {
    for (SlideSync& s : slideSyncs_)
        if (s.channel == from) s.channel = to;
    const int64_t length = std::max<int64_t>(engine_.length(from), 0);
    for (Attribute a : {Attribute::Volume, Attribute::Pan}) {
        const auto it = slides_.find({from, int(a)});
        if (it == slides_.end()) continue;
        SlidePlan plan = it->second;
        plan.startPos -= length;
        slides_.erase(it);
        slides_[{to, int(a)}] = plan;
    }
}

// The entry that plays is the playlist's last (a looping list has none).
bool PlaybackEngine::lastEntryPlays(int row) const {
    const RowState& rs = *rows_[size_t(row)];
    if (!rs.playlist) return false;
    return rs.next ? !rs.next->entry : rs.playlist->atEnd();
}

void PlaybackEngine::resetPlaylist(int row) {
    RowState& rs = rowState(row);
    rs.next.reset();
    rs.playlist.reset();
    rs.laterEntry = false;
}

// The last entry has ended (or the next one cannot play): the cue is done.
void PlaybackEngine::endPlaylist(int row) {
    resetPlaylist(row);
    rowAudio(row).CueSource = 0;
    const QString type = cell(row, Col::CueType).trimmed();
    const Role role = type == QLatin1String("0")   ? NormalRole
                      : type == QLatin1String("1") ? BackgroundRole
                                                   : IndependentRole;
    finishRow(row, roleColour(role));
    if (role != IndependentRole) {
        (role == NormalRole ? st.NormalActive : st.BackgroundActive) = false;
        (role == NormalRole ? st.NormalFaderRow : st.BkgdFaderRow) = -1;
        powerAtStop(role == NormalRole ? st.NormalPower : st.BackgroundPower);
    }
    if (st.NoAdvanceOnce) {
        st.NoAdvanceOnce = false;
        return;
    }
    advanceIfSelected(row);
    waitForEndDone(row);
}

double PlaybackEngine::startTimeOf(int row) const {
    return rows_[size_t(row)]->laterEntry ? 0.0 : cellDouble(row, Col::StartTime);
}
