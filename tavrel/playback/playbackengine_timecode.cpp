// SPDX-License-Identifier: GPL-3.0-or-later
// Timecode cues (type "10": LTC and MTC out) and the cues that timecode from
// outside fires: a Time Line cue whose watched cue is 0 fires at the
// timecode its time offset holds (packed: 00:00:10:12 is 10.12).
#include "tavrel/playback/playbackengine.h"

#include "common/dialogs.h"
#include "common/writelog.h"
#include "tavrel/timecode/timecodecue.h"

using timecode::InPosition;

bool PlaybackEngine::parseTimecodeCue(int row) {
    const auto parsed = timecode::parseTimecodeCue(cell(row, Col::File));
    if (!parsed.cue)
        ShowNotice(QStringLiteral("Timecode cue problem"), parsed.error, DialogKind::Error);
    return parsed.cue.has_value();
}

void PlaybackEngine::fireTimecodeCue() {
    const QString file = cell(st.SelRow, Col::File);
    const auto parsed = timecode::parseTimecodeCue(file);
    if (!parsed.cue) {
        LogAt(1, "Timecode cue refused: " + file);
    } else if (!links_.timecode) {
        LogAt(1, "Timecode cue " + QString::number(st.SelRow + 1) +
                     " not sent: timecode runs on a JACK sound output only");
    } else if (parsed.cue->stop) {
        links_.timecode->stop();
        LogAt(1, QStringLiteral("Timecode out stopped"));
    } else {
        const timecode::OutRun& run = parsed.cue->run;
        links_.timecode->start(run);
        LogAt(1, QStringLiteral("Timecode out%1%2 from %3 at %4 fps")
                     .arg(run.ltc ? " LTC" : "", run.mtc ? " MTC" : "",
                          QString::fromStdString(
                              timecode::format(timecode::toLabel(run.start, run.rate), run.rate)),
                          QString::fromStdString(timecode::rateName(run.rate))));
    }
    if (!st.NoAdvanceOnce) BumpRow(true);
}

// Every Time Line cue that watches cue 0 waits for its timecode.
void PlaybackEngine::armTimecodeTriggers() {
    std::vector<TimecodeChase::Trigger> triggers;
    for (int row = 0; row < data_.rowCount(); ++row)
        if (timeTriggered(row) && cellInt(row, Col::TimeRefCue) == 0 &&
            cellDouble(row, Col::TimeOffset) >= 0)
            triggers.push_back({row, timecode::unpackLabel(cellDouble(row, Col::TimeOffset))});
    chase_ = TimecodeChase(options.TimecodeTolerance, options.TimecodeFreewheel);
    chase_.setTriggers(triggers);
}

void PlaybackEngine::timecodeTick() {
    if (!links_.timecode) return;
    const QString wanted = options.TimecodeInput.toLower();
    std::vector<int> rows;
    auto add = [&](const std::vector<int>& fired) {
        rows.insert(rows.end(), fired.begin(), fired.end());
    };
    InPosition p;
    for (int n = 0; n < 1024 && links_.timecode->poll(&p); ++n) {
        if ((wanted == QLatin1String("ltc") && p.source != InPosition::Ltc) ||
            (wanted == QLatin1String("mtc") && p.source != InPosition::Mtc))
            continue;
        // Two sources at once: the chase keeps to the one it follows.
        if (chase_.state() == TimecodeChase::State::Stopped) chaseSource_ = p.source;
        if (p.source != chaseSource_) continue;
        add(chase_.position(p.frames, p.rate, p.usecs, p.jumped));
    }
    add(chase_.tick(links_.timecode->nowUsecs()));
    for (int row : rows)
        if (validRow(row)) fireOutOfSequence(row, QStringLiteral("timecode"));
}
