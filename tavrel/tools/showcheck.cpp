// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/showcheck.h"

#include "common/numeric.h"
#include "common/pathcase.h"
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/ffmpegdecoder.h"
#include "tavrel/audio/mididecoder.h"
#include "tavrel/playback/filekinds.h"
#include "tavrel/playback/playlistreader.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/timecode/timecodecue.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/wavheader.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Goes through a show's records in order and collects a text for each problem found. run checks a
// cue's time line first, then either the cue it refers to or the file it plays; command cues have
// no file checked. checkMedia hands playlists to checkPlaylist and other files, except videos and
// CD tracks, to checkDecodes. The methods take a cue's index from 0, while references and reports
// count from 1. decoded_ outlives a run, so a later run on the same object uses the lengths
// already measured.
bool isCommandType(const QString& type) {
    return type == QLatin1String("6") || type == QLatin1String("7") || type == QLatin1String("9") ||
           type == QString::number(timecode::TimecodeType);
}

bool isVideoType(const QString& type) {
    return type == QLatin1String("4") || type == QLatin1String("5") || type == QLatin1String("8");
}

QString actionName(const QString& action) {
    static const char* names[] = {"Play", "Pause", "Resume", "Fade Out", "Stop", "Wait for End"};
    const auto n = ParseInt(action);
    // "3" gives "Fade Out"; a number outside 0 to 5, or text that is no number, is shown as it
    // stands after "Action".
    return n && *n >= 0 && *n <= 5 ? QString::fromLatin1(names[*n]) : "Action " + action;
}

// What a cue is, as a target of another cue: empty when it plays a file.
QString notPlayable(const CueRecord& r) {
    // Tested first, so a command cue is called that whatever its File holds.
    if (isCommandType(r.CueType.trimmed())) return QStringLiteral("a command cue");
    if (isCueReference(r)) return QStringLiteral("an action cue");
    if (r.File.trimmed().isEmpty()) return QStringLiteral("a cue without a file");
    return {};
}

QString seconds(double s) {
    return FormatGeneral(s, 4).value_or(QStringLiteral("?")) + " s";
}

} // namespace

std::vector<ShowCheck::Problem> ShowCheck::run(const std::vector<CueRecord>& records) {
    problems_.clear();
    for (int i = 0; i < int(records.size()); ++i) {
        const CueRecord& r = records[size_t(i)];
        // Separate from the tests below, so one cue can be reported both for its time line and for
        // what it plays.
        if (r.TimeTrigger) checkTimeLine(records, i);
        if (isCueReference(r))
            checkReference(records, i);
        else if (!isCommandType(r.CueType.trimmed()))
            checkMedia(r, i);
    }
    return problems_;
}

void ShowCheck::checkReference(const std::vector<CueRecord>& records, int i) {
    const CueRecord& r = records[size_t(i)];
    // For an action cue, File holds the number of the target cue, not a file name.
    const auto target = ParseInt(r.File);
    if (target && *target == 0) return; // refers to no cue
    const QString what = actionName(r.Action.trimmed());
    const int n = int(records.size());
    // Text that is no number ends up here too. Everything past this test may index records with
    // *target - 1.
    if (!target || *target < 1 || *target > n) {
        report(i, what + " names cue " + r.File.trimmed() + ", past the end of the show (" +
                      QString::number(n) + " cues)");
        return;
    }
    // Cue 5 has index 4. Without this test, a cue naming itself would be reported by its kind, as
    // an action cue for instance.
    if (*target == i + 1) {
        report(i, what + " names itself");
        return;
    }
    if (const QString kind = notPlayable(records[size_t(*target - 1)]); !kind.isEmpty())
        report(i, what + " names cue " + QString::number(*target) + ", which is " + kind);
}

void ShowCheck::checkTimeLine(const std::vector<CueRecord>& records, int i) {
    const int ref = records[size_t(i)].TimeRefCue;
    const int n = int(records.size());
    if (ref == 0) return; // fired by timecode from outside
    if (ref < 1 || ref > n) {
        report(i, "the time line watches cue " + QString::number(ref) + ", which does not exist (" +
                      QString::number(n) + " cues)");
        return;
    }
    // Needs a test of its own: a cue that plays a file and watches itself would pass notPlayable
    // below.
    if (ref == i + 1) {
        report(i, QStringLiteral("the time line watches the cue itself"));
        return;
    }
    if (const QString kind = notPlayable(records[size_t(ref - 1)]); !kind.isEmpty())
        report(i, "the time line watches cue " + QString::number(ref) + ", which is " + kind);
}

void ShowCheck::checkMedia(const CueRecord& r, int i) {
    // Only the part before the first ";" names the file; a video's suffix would make the search
    // fail.
    const QString file = CueFileTools::splitFile(r.File).file.trimmed();
    if (file.isEmpty()) {
        report(i, QStringLiteral("names no file"));
        return;
    }
    const QString path = FindFileNoCase(file, folder_);
    if (path.isEmpty()) {
        report(i, "missing file " + file);
        return;
    }
    // For videos the check ends with the file's existence; no length is measured.
    if (isVideoType(r.CueType.trimmed())) return; // the video player reads it
    // Lower case serves the extension tests only. The path itself goes on unchanged, since file
    // names can be case-sensitive.
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".m3u")))
        checkPlaylist(path, i);
    else if (!lower.endsWith(QLatin1String(".cda"))) // a CD track is read from the drive
        checkDecodes(r, path, i); // whatever its extension, as the player opens it
}

void ShowCheck::checkPlaylist(const QString& path, int i) {
    PlaylistReader playlist;
    if (!playlist.open(path)) {
        report(i, "playlist " + path + " cannot be read");
        return;
    }
    // Entries resolve against the current folder first, as they do in a show.
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so the loop must not return before it is
    // set back.
    QDir::setCurrent(folder_);
    for (const QString& entry : playlist.entries())
        if (playlist.resolve(entry).isEmpty())
            report(i, "playlist " + QFileInfo(path).fileName() + ": missing entry " + entry);
    QDir::setCurrent(previous);
}

void ShowCheck::checkDecodes(const CueRecord& r, const QString& path, int i) {
    // The reference points into decoded_ and is good only until another file is inserted there.
    const Decoded& d = decode(path);
    if (!d.failure.isEmpty()) {
        report(i, path + " " + d.failure);
        return;
    }
    // A cue that plays to the end ends where the data does, before the end
    // its header promises; one with a stop time is told below.
    if (!d.cutShort.isEmpty() && r.StopTime <= 0) report(i, path + " " + d.cutShort);
    // Half a block of slack: a stop time typed to the last tenth still plays.
    constexpr double Slack = 0.05;
    // With a stop time of 10 s, 9.96 s decoded passes (10.01 with the slack) and 9.9 s is reported
    // (9.95). The start time is looked at only when the stop time raised nothing; a start exactly
    // at the end is reported, as nothing is left to play.
    if (r.StopTime > 0 && d.seconds + Slack < r.StopTime)
        report(i, path + " decodes to " + seconds(d.seconds) + " only; the cue stops at " +
                      seconds(r.StopTime));
    else if (r.StartTime > 0 && d.seconds <= r.StartTime)
        report(i, path + " decodes to " + seconds(d.seconds) + " only; the cue starts at " +
                      seconds(r.StartTime));
}

const ShowCheck::Decoded& ShowCheck::decode(const QString& path) {
    if (const auto it = decoded_.constFind(path); it != decoded_.constEnd()) return *it;
    Decoded d;
    audio::Error error = audio::Error::Ok;
    const std::string name = QFile::encodeName(path).toStdString();
    // The opener the player takes: MIDI songs through the synthesizer.
    std::unique_ptr<audio::Decoder> decoder;
    if (path.endsWith(QLatin1String(".mid"), Qt::CaseInsensitive))
        decoder = audio::MidiDecoder::open(name, {}, audio::DefaultMixRate, &error);
    else
        decoder = audio::FfmpegDecoder::open(name, false, audio::DefaultMixRate, &error);
    if (!decoder) {
        d.failure = QStringLiteral("cannot be decoded");
    } else {
        // read counts frames, and each frame has one float per channel: a stereo block needs 8192.
        // The minimum of 1 keeps the block from being empty.
        std::vector<float> block(size_t(4096) * size_t(std::max(decoder->channels(), 1)));
        int64_t frames = 0;
        // Counts what really comes out of the decoder rather than trusting a header; a result of 0
        // or less ends the count.
        for (int n; (n = decoder->read(block.data(), 4096)) > 0;)
            frames += n;
        // The decoder was opened with this mix rate, so frames are divided by it and not by the
        // file's own rate.
        d.seconds = double(frames) / audio::DefaultMixRate;
        if (const auto wav = wavCutShort(path))
            d.cutShort = "is cut short: its header gives " + seconds(wav->declared) +
                         ", the file holds " + seconds(wav->held) + " (played as far as it goes)";
    }
    // Failures are stored as well, so a file that cannot be decoded is not tried again for the
    // next cue naming it.
    return *decoded_.insert(path, d);
}
