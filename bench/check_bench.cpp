// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-show check of a 999-cue show whose cues share 20 sound files of
// 3 minutes (16-bit WAV): the whole command, process start to exit, as a
// production manager runs it before a show. Prints "check_999_ms N", the
// median of three runs.
#include "bench/benchquick.h"
#include "tavrel/show/newcue.h"
#include "tavrel/tools/cuefiletools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

bool makeTone(const QString& out, int freq, int seconds) {
    const QString tone =
        QString("sine=frequency=%1:duration=%2:sample_rate=44100").arg(freq).arg(seconds);
    return QProcess::execute("ffmpeg", {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i", tone,
                                        "-ac", "2", "-c:a", "pcm_s16le", out}) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = benchCount(20, 2), seconds = benchCount(180, 3), cues = benchCount(999, 20);
    QTemporaryDir dir;
    for (int f = 0; f < files; ++f)
        if (!makeTone(dir.filePath(QString("sound%1.wav").arg(f)), 200 + 20 * f, seconds)) {
            std::fprintf(stderr, "check_bench: ffmpeg failed\n");
            return 1;
        }
    std::vector<CueRecord> records;
    for (int i = 0; i < cues; ++i) {
        CueRecord r = newCueRecord(Settings{});
        r.Description = "Cue " + QString::number(i + 1);
        r.File = QString("sound%1.wav").arg(i % files);
        r.StopTime = seconds - 1;
        records.push_back(r);
    }
    const QString show = dir.filePath("show.cue");
    if (!CueFileTools::writeShow(show, records).isEmpty()) return 1;

    const QString program = QCoreApplication::applicationDirPath() + "/tavrel-show";
    std::vector<qint64> runs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        const int status = QProcess::execute(program, {"check", show});
        runs.push_back(t.elapsed());
        if (status != 0) {
            std::fprintf(stderr, "check_bench: tavrel-show check found problems (%d)\n", status);
            return 1;
        }
    }
    std::sort(runs.begin(), runs.end());
    std::printf("check_999_ms %lld\n", static_cast<long long>(runs[1]));
    return 0;
}
