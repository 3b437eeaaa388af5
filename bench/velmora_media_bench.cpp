// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the video player's media layer. Prints "name value" lines:
//   velmora_decode_ratio_vs_ffmpeg  frames per second the player decodes and converts
//                                   to pictures (no pacing) / ffmpeg -threads 2 decoding
//                                   to nothing, on a 10 s 1920x1080 H.264 file
//   velmora_player_open_ms          TryOpen of that file to "opened" (median)
#include "benchquick.h"
#include "benchstats.h"
#include "velmora/media/ffmpegplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool RunFfmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-y", "-v", "error", "-nostdin"} + args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool WaitFor(const std::function<bool()>& condition, int limitMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(2); // leave the cores to the decoding threads
    }
    return true;
}

// Seconds the player takes to show every frame of the file at full size.
double PlayerSeconds(const QString& file, int* frames) {
    FfmpegPlayer player;
    player.setFreeRun(true);
    player.setDrawingSize({1920, 1080});
    bool ended = false;
    int shown = 0;
    MediaPlayer::Events events;
    events.position = [&](int64_t) { ++shown; };
    events.stateChanged = [&](MediaPlayer::State s) { ended = s == MediaPlayer::State::Ended; };
    player.setEvents(events);
    QElapsedTimer clock;
    clock.start();
    if (!player.TryOpen(file, false) || !WaitFor([&] { return ended; })) return -1;
    *frames = shown;
    return clock.nsecsElapsed() / 1e9;
}

double FfmpegSeconds(const QString& file) {
    QElapsedTimer clock;
    clock.start();
    if (!RunFfmpeg({"-threads", "2", "-i", file, "-f", "null", "-"})) return -1;
    return clock.nsecsElapsed() / 1e9;
}

double OpenMs(const QString& file) {
    FfmpegPlayer player;
    bool opened = false;
    MediaPlayer::Events events;
    events.opened = [&](int64_t, QSize) { opened = true; };
    player.setEvents(events);
    QElapsedTimer clock;
    clock.start();
    if (!player.TryOpen(file, true) || !WaitFor([&] { return opened; })) return -1;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("hd.mp4");
    if (!RunFfmpeg({"-f", "lavfi", "-i",
                    QString("testsrc2=size=1920x1080:rate=25:duration=%1").arg(benchCount(10, 1)),
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", file})) {
        std::fprintf(stderr, "ffmpeg could not make the test file\n");
        return 1;
    }
    // Best of three runs each, alternating, so both see the same machine.
    double ours = 1e9, theirs = 1e9;
    int frames = 0;
    for (int i = 0; i < benchCount(3, 1); ++i) {
        const double t = PlayerSeconds(file, &frames);
        const double f = FfmpegSeconds(file);
        if (t > 0) ours = std::min(ours, t);
        if (f > 0) theirs = std::min(theirs, f);
    }
    const int all = benchCount(250, 25);
    if (frames < all) std::fprintf(stderr, "the player showed %d of %d frames\n", frames, all);
    std::vector<double> opens;
    for (int i = 0; i < benchCount(9, 1); ++i)
        opens.push_back(OpenMs(file));
    std::printf("velmora_decode_ratio_vs_ffmpeg %.3f\n", theirs / ours);
    std::printf("velmora_player_open_ms %.3f\n", median(opens));
    return 0;
}
