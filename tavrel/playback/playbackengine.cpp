// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, per-row state, the event plumbing and small helpers of the
// playback engine.
#include "tavrel/playback/playbackengine.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/show/cuelistrow.h"

#include <algorithm>
#include <cmath>

using namespace audio;

PlaybackEngine::PlaybackEngine(AudioEngine& engine, ChannelSetup& channels, CueData& data,
                               PlaybackView& view, TimerList& timers, PlaybackLinks links)
    : engine_(engine), channels_(channels), data_(data), view_(view), timers_(timers),
      links_(links) {
    triggerRow_.fill(-1);
    for (size_t i = 0; i < slots_.size(); ++i)
        slots_[i] = {this, Handler(i)};
    channels_.cdEndProc = &PlaybackEngine::onSync;
    channels_.cdEndUser = &slots_[size_t(Handler::CdEnd)];
    channels_.playlistEntry = [this](const QString& file) { return Playplaylist(file); };
    timers_.add(AdvTimer, 100, true, [this] { AdvTimerTimer(); });
    timers_.add(RunTimer, 100, false, [this] { RunTimerTimer(); });
    timers_.add(DelayTimer, 100, false, [this] { TDelayTimer(); });
    timers_.add(FadeDisplay, 1000, false, [this] { Fadedisp(); });
    timers_.add(EditorFade, 100, false, [this] { editorFadeTick(); });
    timers_.add(GoRecordTimer, 10, false, [this] { writeGoRecords(); });
}

PlaybackEngine::~PlaybackEngine() {
    // Records still waiting for their first frame are kept without it.
    for (const PendingGo& p : pendingGo_)
        if (showReport) showReport->append(p.record);
    for (const QString& t :
         {AdvTimer, RunTimer, DelayTimer, FadeDisplay, EditorFade, GoRecordTimer})
        timers_.stop(t);
    if (channels_.cdEndUser == &slots_[size_t(Handler::CdEnd)]) {
        channels_.cdEndProc = nullptr;
        channels_.cdEndUser = nullptr;
    }
    channels_.playlistEntry = nullptr;
}

void PlaybackEngine::showLoaded(const std::array<int, TriggerKeys>& triggerRow, bool hasPowerCues,
                                bool hasVideoCues) {
    timers_.stop(RunTimer);
    retireRows();
    // A row's loop callback reads its RowState on the mix thread: the rows
    // go only once the mix thread has taken the stops and releases.
    engine_.waitForMixThreads();
    const int n = data_.rowCount();
    channels_.resizeRows(n);
    rows_.clear();
    for (int i = 0; i < n; ++i)
        rows_.push_back(std::make_unique<RowState>());
    timeCells_.assign(size_t(n), QString());
    triggerRow_ = triggerRow;
    // The window's state outlives the show: an editor that saved (and so
    // had the show read again) is still open.
    const int panSlider = st.PanSlider;
    const bool editorOpen = st.EditorOpen;
    st = CueState{};
    st.PanSlider = panSlider;
    st.EditorOpen = editorOpen;
    st.LastRow = n - 1;
    st.HasPowerCues = hasPowerCues;
    st.HasVideoCues = hasVideoCues;
    gridRow_ = 0;
    view_.showPlaying();
    channels_.NormalSource = channels_.BackgroundSource = 0;
    channels_.CurSource = channels_.CurMixer = 0;
    armTimecodeTriggers();
}

// Loaded cues of the old show that do not sound are freed; sounding ones play
// on as orphans (Stop All still stops them).
void PlaybackEngine::retireRows() {
    freedOrphans_.clear();
    std::erase_if(orphans_, [this](const Orphan& o) {
        if (engine_.isActive(o.mixer) != Active::Stopped) return false;
        engine_.freeChannel(o.mixer); // stopped: the mix thread no longer reads it
        return true;
    });
    for (int i = 0; i < channels_.rowCount() && i < rowCount(); ++i) {
        const RowAudio& ra = channels_.row(i);
        if (ra.CueMixer && engine_.isActive(ra.CueMixer) != Active::Stopped)
            orphans_.push_back({ra.CueMixer, channels_.takeRow(i), std::move(rows_[size_t(i)])});
        else if (ra.CueMixer)
            engine_.freeChannel(ra.CueMixer);
        else if (ra.CueSource)
            engine_.freeChannel(ra.CueSource);
    }
}

void PlaybackEngine::freeOrphans() {
    freedOrphans_.clear(); // freed by an earlier command: long let go of
    for (Orphan& o : orphans_) {
        engine_.freeChannel(o.mixer);
        freedOrphans_.push_back(std::move(o));
    }
    orphans_.clear();
}

// ---- Events ----

void PlaybackEngine::onSync(SyncContext& ctx) {
    auto* slot = static_cast<HandlerSlot*>(ctx.user);
    slot->engine->dispatch(slot->handler, ctx.channel, ctx.data, ctx.sync);
}

void PlaybackEngine::stopAtMix(SyncContext& ctx) {
    // The stop position is sample-exact: nothing after it sounds while the
    // end handler waits for the main thread.
    ctx.stop();
}

void PlaybackEngine::loopAtMix(SyncContext& ctx) {
    const auto* row = static_cast<RowState*>(ctx.user);
    if (!ctx.seek(row->loopFrame.load(std::memory_order_relaxed))) ctx.seek(0);
}

SyncHandle PlaybackEngine::sync(Handle ch, SyncType type, int64_t param, Handler h, unsigned flags,
                                SyncProc mixProc) {
    const SyncHandle s = engine_.setSync(ch, type, param, &PlaybackEngine::onSync,
                                         &slots_[size_t(h)], flags, mixProc);
    if (s && type == SyncType::Slide) {
        // Registrations of freed channels are dropped now and then.
        if (slideSyncs_.size() >= 64)
            std::erase_if(slideSyncs_, [this](const SlideSync& x) {
                ChannelInfo info;
                return !engine_.info(x.channel, &info);
            });
        slideSyncs_.push_back({ch, s, h});
    }
    return s;
}

void PlaybackEngine::slide(Handle ch, Attribute a, float target, int ms) {
    if (slides_.size() >= 64)
        std::erase_if(slides_, [this](const auto& x) {
            return !engine_.isSliding(x.first.first, Attribute(x.first.second));
        });
    slides_[{ch, int(a)}] = {target, ms, std::max<int64_t>(engine_.position(ch), 0)};
    engine_.slideAttribute(ch, a, target, ms);
}

void PlaybackEngine::dispatch(Handler h, Handle channel, uint64_t data, SyncHandle s) {
    const bool slide = h >= Handler::NormalFade && h <= Handler::CueExtFade;
    if (slide) {
        // Volume events only; each slide handler belongs to the one slide it
        // was registered for.
        if (data != 0) return;
        engine_.removeSync(channel, s);
        std::erase_if(slideSyncs_, [s](const SlideSync& x) { return x.sync == s; });
    }
    switch (h) {
    case Handler::NormalEnd:
        roleEndProc(NormalRole, channel);
        break;
    case Handler::BkgdEnd:
        roleEndProc(BackgroundRole, channel);
        break;
    case Handler::CueEnd:
        CueEndProc(channel);
        break;
    case Handler::NormalFade:
        roleFadeProc(NormalRole);
        break;
    case Handler::BkgdFade:
        roleFadeProc(BackgroundRole);
        break;
    case Handler::CueFade:
        CueFadeProc(channel, s);
        break;
    case Handler::NormalLevel:
        roleLevelProc(NormalRole);
        break;
    case Handler::BkgdLevel:
        roleLevelProc(BackgroundRole);
        break;
    case Handler::CueLevel:
        CueLevelProc(channel, s);
        break;
    case Handler::NormalExtFade:
        extFadeProc(NormalRole, channel, s);
        break;
    case Handler::BkgdExtFade:
        extFadeProc(BackgroundRole, channel, s);
        break;
    case Handler::CueExtFade:
        extFadeProc(IndependentRole, channel, s);
        break;
    case Handler::CdEnd:
        CdEndProc(channel);
        break;
    case Handler::PlaylistNext:
        PlaylistNextProc(channel, data);
        break;
    case Handler::Count:
        break;
    }
}

// The end of a row's sound: the end of the file, or its stop position when
// that lies before the end.
SyncHandle PlaybackEngine::endSync(int row, Handler h) {
    const Handle src = rowAudio(row).CueSource;
    if (stopFrame(row, src) >= engine_.length(src)) return sync(src, SyncType::End, 0, h);
    return stopPositionSync(row, h);
}

SyncHandle PlaybackEngine::stopPositionSync(int row, Handler h) {
    const Handle src = rowAudio(row).CueSource;
    return sync(src, SyncType::Position, stopFrame(row, src), h, 0, &PlaybackEngine::stopAtMix);
}

// Where a row's sound stops: its stop time, or the end of the file when the
// stop time is not set, lies beyond the end or does not come after the start
// time (the cue would never reach it).
int64_t PlaybackEngine::stopFrame(int row, Handle source) const {
    const int64_t len = engine_.length(source);
    const double stop = cellDouble(row, Col::StopTime);
    const int64_t at = toFrames(stop);
    if (at <= 0 || at > len || stop <= cellDouble(row, Col::StartTime)) return len;
    return at;
}

SyncHandle PlaybackEngine::loopSync(int row) {
    const Handle src = rowAudio(row).CueSource;
    RowState& rs = rowState(row);
    rs.loopFrame.store(framesOf(src, cellDouble(row, Col::StartTime)));
    return engine_.setSync(src, SyncType::Position, stopFrame(row, src), nullptr, &rs, 0,
                           &PlaybackEngine::loopAtMix);
}

// ---- Helpers ----

// Whole numbers of the table, kept within +-1000000 so that times in tenths
// turn into milliseconds without overflow.
int PlaybackEngine::cellInt(int row, int col) const {
    return std::clamp(ParseInt(cell(row, col)).value_or(0), -1000000, 1000000);
}

int PlaybackEngine::fadeDur() const {
    return std::clamp(options.FadeDur, 0, 1000000);
}

double PlaybackEngine::cellDouble(int row, int col) const {
    bool ok = false;
    const double v = cell(row, col).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool PlaybackEngine::isWaitRow(int r) const {
    return cell(r, Col::File) == QLatin1String("0");
}

TColor PlaybackEngine::idleColour(int row) const {
    if (isWaitRow(row)) return TypeColours::IndependentWaitOrange;
    return restoredTypeColour(cell(row, Col::CueType).trimmed(), cell(row, Col::File))
        .value_or(TypeColours::Blue);
}

void PlaybackEngine::colour(int row, TColor c) {
    if (validRow(row)) view_.setRowColour(row, c);
}

void PlaybackEngine::setTimeCell(int row, const QString& text, TColor colour) {
    if (!validRow(row)) return;
    timeCells_[size_t(row)] = text;
    view_.setTimeCell(row, text, colour);
}

// Kept within a day so that any text converts safely (negative times are 0).
int64_t PlaybackEngine::toFrames(double seconds) const {
    return engine_.secondsToFrames(std::clamp(seconds, 0.0, 86400.0));
}

int64_t PlaybackEngine::framesOf(Handle source, double seconds) const {
    const int64_t len = engine_.length(source);
    return std::clamp<int64_t>(toFrames(seconds), 0, std::max<int64_t>(len, 0));
}

bool PlaybackEngine::mixerPlaying(int row) const {
    if (row < 0 || row >= int(rows_.size())) return false;
    const Active a = engine_.isActive(channels_.row(row).CueMixer);
    return a == Active::Playing || a == Active::Stalled;
}

bool PlaybackEngine::mixerPaused(int row) const {
    if (row < 0 || row >= int(rows_.size())) return false;
    return engine_.isActive(channels_.row(row).CueMixer) == Active::Paused;
}

PlaybackEngine::Handler PlaybackEngine::fadeHandlerFor(Handle source) const {
    if (source && source == channels_.NormalSource) return Handler::NormalFade;
    if (source && source == channels_.BackgroundSource) return Handler::BkgdFade;
    return Handler::CueFade;
}

QString PlaybackEngine::clockText(double seconds) {
    const long long s = std::max<long long>(0, Trunc(seconds));
    return QString::asprintf("%2.2lld:%2.2lld", s / 60, s % 60);
}

void PlaybackEngine::powerAtStart(const PowerAction& p) {
    if (!st.HasPowerCues || !links_.power) return;
    if (p.onAtStart()) links_.power->DoPower(p.address, true);
    if (p.offAtStart()) links_.power->DoPower(p.address, false);
}

void PlaybackEngine::powerAtStop(const PowerAction& p) {
    if (!st.HasPowerCues || !links_.power) return;
    if (p.onAtStop()) links_.power->DoPower(p.address, true);
    if (p.offAtStop()) links_.power->DoPower(p.address, false);
}
