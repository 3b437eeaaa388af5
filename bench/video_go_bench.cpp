// SPDX-License-Identifier: GPL-3.0-or-later
// video_go_to_first_frame_ms: from the play key of a prepared video cue (fade
// 0) in tavrel's main window to the first picture of that clip that velmora's
// surface paints. tavrel's window runs in this process and starts the real
// velmora program beside it (the build's bin folder) on a local bus of its
// own; velmora stamps its paints on the monotonic clock (TAVREL_PAINT_STAMPS),
// the key is stamped on the same clock here. Median of several plays; prints
// "video_go_to_first_frame_ms value". Needs the ffmpeg program for the clip.
#include "benchquick.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <time.h>
#include <vector>

namespace {

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The first paint stamp after `since`, 0 when none.
qint64 firstStampAfter(const QString& file, qint64 since) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (const qint64 t = line.toLongLong(); t > since) return t;
    return 0;
}

QString writeShow(const QTemporaryDir& dir) {
    const QString clip = dir.filePath("clip.mp4");
    QProcess::execute("ffmpeg",
                      {"-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=size=640x360:rate=25:duration=20", "-pix_fmt", "yuv420p", clip});
    const QString path = dir.filePath("video.cue");
    CueFile f;
    f.open(path, true);
    CueRecord r = newCueRecord(Settings{});
    r.Description = "V1";
    r.File = clip + ";0";
    r.CueType = "4";
    r.Advance = "0";
    r.FadeIn = 0;
    r.VideoW = 640;
    r.VideoH = 360;
    f.write(0, r);
    f.close();
    return path;
}

void press(TTavrelForm& form, QEvent::Type type) {
    QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.cueList(), &key);
}

// The median of several plays, with velmora run from its own folder with
// these settings; a negative value when something failed.
double measure(const QByteArray& velmoraSettings) {
    QTemporaryDir dir;
    const QString players = dir.filePath("players");
    QDir().mkpath(players);
    QFile::copy(QCoreApplication::applicationDirPath() + "/velmora", players + "/velmora");
    QFile::setPermissions(players + "/velmora",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile player(players + "/velmora.ini");
    player.open(QIODevice::WriteOnly);
    player.write("[Settings]\n" + velmoraSettings);
    player.close();
    QDir().mkpath(dir.filePath("bus"));
    QFile::setPermissions(dir.filePath("bus"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("TAVREL_BUS_DIR", dir.filePath("bus").toUtf8());
    const QString stamps = dir.filePath("stamps");
    qputenv("TAVREL_PAINT_STAMPS", stamps.toUtf8());
    QFile ini(dir.filePath("tavrel.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\nVideoPort=Windows\nLogging=0\n");
    ini.close();
    const QString show = writeShow(dir);

    AppServices services(std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256), players);
    TTavrelForm form(dir.filePath("tavrel.ini"), &services);
    form.show();
    // However the measure ends, the window closes and with it the player.
    const std::unique_ptr<TTavrelForm, void (*)(TTavrelForm*)> closing(
        &form, [](TTavrelForm* f) { f->close(); });
    form.openShow(show);
    waitUntil([&] { return !form.firstActivation(); }, 20000);
    PlaybackEngine* pb = form.playback();
    VideoControl* video = form.videoControl();
    if (!pb || !video) {
        std::fprintf(stderr, "video_go_bench: no playback or video link\n");
        return -1;
    }
    std::vector<double> ms;
    for (int i = 0; i < benchCount(7, 1); ++i) {
        form.selectRow(0); // prepared: "open" answered
        if (!video->main().Opened) {
            std::fprintf(stderr, "video_go_bench: the player did not open the clip\n");
            return -1;
        }
        waitUntil([] { return false; }, 300); // the surface settles on black
        const qint64 t0 = monotonicNs();
        press(form, QEvent::KeyPress);
        qint64 shown = 0;
        waitUntil([&] { return (shown = firstStampAfter(stamps, t0)) != 0; }, 10000);
        press(form, QEvent::KeyRelease);
        if (!shown) {
            std::fprintf(stderr, "video_go_bench: no picture painted\n");
            return -1;
        }
        ms.push_back(double(shown - t0) / 1e6);
        pb->btnStopClick();
        waitUntil([] { return false; }, 300);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The player as installed (its play delay of 100 ms before a file
    // starts), and with the play delay set to 0.
    const double installed = measure("Logging=0\n");
    const double noDelay = measure("DelayInterval=0\n");
    if (installed < 0 || noDelay < 0) return 1;
    std::printf("video_go_to_first_frame_ms %.3f\n", installed);
    std::printf("video_go_to_first_frame_nodelay_ms %.3f\n", noDelay);
    std::fflush(stdout);
    return 0;
}
