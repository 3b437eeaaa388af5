// SPDX-License-Identifier: GPL-3.0-or-later
// The GO record: every cue fired goes to the show report, with the delay
// from its GO command to its first sounding frame.
#include "tavrel/playback/playbackengine.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/show/cuelistrow.h"

using namespace audio;

namespace {

// Where the GO came from, from the trigger the firing was asked with.
QString sourceOf(const QString& trigger) {
    static const std::pair<const char*, const char*> names[] = {
        {"space bar", "play key"},     {"return key", "play key"}, {"button", "Play button"},
        {"Dbl click", "double click"}, {"F key", "F key"},         {"midi", "MIDI"},
        {"Norm auto", "advance"},      {"Cue auto", "advance"},    {"DVD auto", "advance"},
        {"timeline", "time line"},     {"slow check", "cue check"}};
    for (const auto& [trigger_, source] : names)
        if (trigger == QLatin1String(trigger_)) return QString::fromLatin1(source);
    return trigger;
}

} // namespace

void PlaybackEngine::goCommand() {
    st.FailedRow = -1;             // a new GO: the last one's failure is no longer news
    if (goCommandNs_ >= 0) return; // the outer command counts
    goCommandNs_ = steadyNs();
    goCommandClock_ = {};
    if (validRow(st.SelRow)) engine_.cardClock(rowAudio(st.SelRow).CueMixer, &goCommandClock_);
}

QString PlaybackEngine::roleOf(int row) const {
    if (st.VideoCue) return QStringLiteral("video");
    if (st.CurType == QLatin1String("6")) return QStringLiteral("MIDI");
    if (st.CurType == QLatin1String("7")) return QStringLiteral("lighting");
    if (st.CurType == QLatin1String("9")) return QStringLiteral("OSC");
    if (st.CurType == QString::number(timecode::TimecodeType)) return QStringLiteral("timecode");
    if (st.ControlCue) return isWaitRow(row) ? QStringLiteral("wait") : QStringLiteral("control");
    if (st.CurType == QLatin1String("0")) return QStringLiteral("Normal");
    if (st.CurType == QLatin1String("1")) return QStringLiteral("Background");
    return QStringLiteral("Independent");
}

// Called at the start of PlayaFile: the record of this firing, written when
// the cue's first frame went out (sound cues) or at once.
uint64_t PlaybackEngine::beginGoRecord(int row, const QString& trigger) {
    if (!showReport) {
        goCommandNs_ = -1;
        nextGoSource.reset();
        return 0;
    }
    PendingGo p;
    p.id = ++goRecordIds_;
    p.record.wall = QDateTime::currentDateTime();
    p.record.source = nextGoSource.value_or(sourceOf(trigger));
    p.record.cue = row + 1;
    p.record.description = describeCue ? describeCue(row) : QString();
    p.record.role = roleOf(row);
    // A firing without a command of its own (an advance, the time line)
    // counts from here; its card clock is read when it has fired.
    p.commandNs = goCommandNs_ >= 0 ? goCommandNs_ : steadyNs();
    if (goCommandNs_ >= 0) p.clock = goCommandClock_;
    goCommandNs_ = -1;
    goCommandClock_ = {};
    nextGoSource.reset();
    pendingGo_.push_back(p);
    return p.id;
}

// After the firing (which may have fired more cues, an advance's auto play):
// a sound cue that started waits for its first frame.
void PlaybackEngine::endGoRecord(uint64_t id, int row) {
    const auto it = std::find_if(pendingGo_.begin(), pendingGo_.end(),
                                 [id](const PendingGo& p) { return p.id == id; });
    if (it == pendingGo_.end()) return;
    PendingGo& p = *it;
    p.open = false;
    const QString& role = p.record.role;
    const bool soundCue = role == QLatin1String("Normal") || role == QLatin1String("Background") ||
                          role == QLatin1String("Independent");
    if (soundCue && mixerPlaying(row)) {
        p.mixer = rowAudio(row).CueMixer;
        if (p.clock.rate == 0) engine_.cardClock(p.mixer, &p.clock);
        if (!timers_.active(GoRecordTimer)) timers_.start(GoRecordTimer);
    }
    writeGoRecords();
}

// Writes, in order, every record whose delay is known (or will never be).
void PlaybackEngine::writeGoRecords() {
    while (!pendingGo_.empty()) {
        PendingGo& p = pendingGo_.front();
        if (p.open) break; // still firing
        if (p.mixer) {
            AudioEngine::StartStamp s;
            const bool started = engine_.startStamp(p.mixer, &s);
            const bool given_up = steadyNs() - p.commandNs > 2'000'000'000LL;
            if (!started && !given_up) break;
            if (started && p.clock.rate > 0) {
                const double periodMs = p.clock.period * 1000.0 / p.clock.rate;
                p.record.periodMs = periodMs;
                p.record.delayMs =
                    double(s.frame - p.clock.frames) * 1000.0 / p.clock.rate + periodMs;
                p.record.clockMs = double(s.ns - p.commandNs) / 1e6 + periodMs;
                LogAt(1, QString("GO record: cue %1 sounds %2 ms after its command (clock %3 ms)")
                             .arg(p.record.cue)
                             .arg(p.record.delayMs, 0, 'f', 1)
                             .arg(p.record.clockMs, 0, 'f', 1));
            }
        }
        if (showReport) showReport->append(p.record);
        pendingGo_.erase(pendingGo_.begin());
    }
    if (pendingGo_.empty()) timers_.stop(GoRecordTimer);
}
