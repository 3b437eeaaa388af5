// SPDX-License-Identifier: GPL-3.0-or-later
// The window's run timer tick with 20 browsers on the web remote: 32 cues
// sound on the null card; each tick moves them on by 100 ms of sound, fills
// the Playing panel and paints it (offscreen), and the web remote sends each
// browser what changed. Prints "web_tick_20_browsers_us N", the mean
// microseconds per tick of that work, and "web_update_20_browsers_us N", the
// web remote's share of it.
#include "bench/benchquick.h"
#include "bench/benchwav.h"
#include "bench/webclients.h"
#include "common/inifile.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/app/windowweb.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QApplication>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    constexpr int Cues = 32, Browsers = 20;
    const int ticks = benchCount(300, 5);
    QTemporaryDir dir;
    const QString path = dir.filePath("web.cue");
    {
        const QString tone = writeBenchWav(dir.filePath("tone.wav"), 44100 * 60, 0.01f);
        CueFile f;
        f.open(path, true);
        for (int i = 0; i < Cues; ++i) {
            CueRecord r = newCueRecord(Settings{});
            r.Description = "Cue " + QString::number(i + 1);
            r.File = tone;
            r.CueType = "2";
            r.Advance = "0";
            f.write(i, r);
        }
    }
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString ini = dir.filePath("tavrel.ini");
    IniFile(ini).writeInteger("Settings", "WebRemotePort", port);
    IniFile(ini).writeString("Settings", "WebRemoteCode", "246810");
    auto backend = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
    audio::NullBackend* cards = backend.get();
    AppServices services(std::move(backend));
    TTavrelForm form(ini, &services);
    form.resize(1280, 1000);
    form.show();
    form.openShow(path);
    while (form.firstActivation())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    audio::NullDevice* card = cards->device(0);
    PlaybackEngine* pb = form.playback();
    for (int i = 0; i < Cues; ++i) {
        form.selectRow(i);
        pb->btnPlayClick();
    }
    WindowWeb* web = form.webRemote();
    if (!pb || !web || !web->server().running() || int(pb->playingCues().size()) != Cues) {
        std::fprintf(stderr, "web_tick_bench: the cues do not play or the remote is off\n");
        return 1;
    }
    std::vector<std::unique_ptr<WebBrowser>> browsers;
    for (int i = 0; i < Browsers; ++i) {
        const QByteArray cookie = webLogin(port, "246810");
        browsers.push_back(std::make_unique<WebBrowser>(port, cookie));
    }
    if (!webWaitFor([&] { return web->server().clientCount() == Browsers; }, 20000)) {
        std::fprintf(stderr, "web_tick_bench: the browsers did not connect\n");
        return 1;
    }
    qint64 total = 0, webShare = 0;
    for (int t = 0; t < ticks; ++t) {
        card->render(4410);
        QApplication::processEvents(); // the browsers read what they got
        QElapsedTimer timer;
        timer.start();
        form.showPlaying();
        QCoreApplication::sendPostedEvents(&form, QEvent::UpdateRequest);
        const qint64 before = timer.nsecsElapsed();
        web->server().update();
        const qint64 all = timer.nsecsElapsed();
        total += all;
        webShare += all - before;
    }
    std::printf("web_tick_20_browsers_us %.1f\nweb_update_20_browsers_us %.1f\n",
                double(total) / ticks / 1000.0, double(webShare) / ticks / 1000.0);
    browsers.clear();
    form.close();
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
