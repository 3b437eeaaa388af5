// SPDX-License-Identifier: GPL-3.0-or-later
// The video player end to end on its FFmpeg media players, offscreen:
// - velmora_open_reply_ms: "open" of a 10 s 1920x1080 H.264 file to the reply
//   "open 0" (median of several opens);
// - velmora_xfade_p99_frame_ms: the time between the incoming video's
//   successive frames as the surface paints them, during a 2 s cross-fade
//   between two 1080p25 videos (p99), and the frames it dropped.
// Prints "name value" lines. Needs the ffmpeg program to make the clips.
#include "benchquick.h"
#include "benchstats.h"
#include "common/dialogs.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/media/ffmpegplayer.h"
#include "velmora/tformvelmora.h"
#include "velmora/videosurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool makeClip(const QString& path, const QString& source) {
    return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-t",
                                        "10", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                                        "-pix_fmt", "yuv420p", path}) == 0;
}

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Paint times of the surface whenever it shows a new frame of `player`.
class FrameWatch : public QObject {
public:
    FrameWatch(VideoMediaDisplay& display, VelmoraPlayer& player, QWidget* surface)
        : display_(display), player_(player) {
        surface->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint || !watching) return false;
        const MediaPlayer* p = display_.mediaPlayer(player_.state().ActivePlayer);
        const qint64 key = p ? p->currentFrame().cacheKey() : 0;
        if (key != lastKey_) {
            lastKey_ = key;
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        return false;
    }
    bool watching = false;
    QElapsedTimer clock;
    std::vector<double> times;

private:
    VideoMediaDisplay& display_;
    VelmoraPlayer& player_;
    qint64 lastKey_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TAVREL_BUS_DIR", dir.path().toLocal8Bit());
    ScopedScriptedDialogs dialogs;
    const QString a = dir.filePath("a.mp4"), b = dir.filePath("b.mp4");
    if (!makeClip(a, "testsrc2=size=1920x1080:rate=25") ||
        !makeClip(b, "mandelbrot=size=1920x1080:rate=25")) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }
    QFile ini(dir.filePath("velmora.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\nComPort=NET\nNetRemote=1\nDelayInterval=0\n");
    ini.close();

    QtClock clock;
    VideoMediaDisplay display([] { return std::unique_ptr<MediaPlayer>(new FfmpegPlayer); }, clock,
                              MediaDevices{MediaAudioOutputs, MediaVideoInputs});
    TFormVelmora window(dir.filePath("velmora.ini"), display);
    window.show();
    window.resize(1920, 1080 + window.height() - window.videoArea()->height());
    QApplication::processEvents();
    VelmoraPlayer& p = window.player();
    QStringList replies;
    p.replyTrace = [&](const QString& r) { replies << r; };
    const QString rs = QStringLiteral("\x1E");

    std::vector<double> opens;
    for (int i = 0; i < benchCount(7, 1); ++i) {
        replies.clear();
        QElapsedTimer t;
        t.start();
        p.Parsemsg("open" + a);
        while (!replies.contains("open 0") && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        p.Parsemsg("stop");
        waitMs(100);
    }
    std::printf("velmora_open_reply_ms %.3f\n", quantile(opens, 0.5));

    // Three cross-fades; the gaps of all three make the percentile.
    std::vector<double> gaps;
    int dropped = 0;
    for (int run = 0; run < benchCount(3, 1); ++run) {
        FrameWatch watch(display, p, window.videoArea());
        p.Parsemsg("open" + a);
        p.Parsemsg("bright100" + rs + "play" + rs + "infade100");
        waitMs(1500);
        p.Parsemsg("xopen" + b);
        waitMs(300);
        watch.clock.start();
        watch.watching = true;
        p.Parsemsg("xfade2000" + rs + "xplay");
        waitMs(2000);
        watch.watching = false;
        for (size_t i = 1; i < watch.times.size(); ++i)
            gaps.push_back(watch.times[i] - watch.times[i - 1]);
        // 2 s at 25 frames a second: 50 frames; the first may fall just outside.
        dropped += std::max(0, 49 - int(watch.times.size()));
        p.Parsemsg("allstop");
        waitMs(200);
    }
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_GAPS")) { // the gaps themselves, to stderr
        for (double g : gaps)
            std::fprintf(stderr, "%.1f ", g);
        std::fprintf(stderr, "\n");
    }
    std::printf("velmora_xfade_p99_frame_ms %.3f\n", quantile(gaps, 0.99));
    std::printf("velmora_xfade_frames_dropped %d\n", dropped);
    p.Parsemsg("allstop");
    return 0;
}
