// SPDX-License-Identifier: GPL-3.0-or-later
// The Playing panel's share of a run timer tick: 32 cues sound on the null
// card; each tick moves them on by 100 ms of sound, then the panel is filled
// from the engine and painted (offscreen). Prints "playing_panel_cost_us N",
// the mean microseconds per tick.
#include "bench/benchquick.h"
#include "bench/benchwav.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    constexpr int Cues = 32;
    const int ticks = benchCount(300, 5);
    QTemporaryDir dir;
    const QString path = dir.filePath("panel.cue");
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
    auto backend = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
    audio::NullBackend* cards = backend.get();
    AppServices services(std::move(backend));
    TTavrelForm form(dir.filePath("tavrel.ini"), &services);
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
    const QWidget* panel = form.findChild<QWidget*>(QStringLiteral("playingPanel"));
    if (!pb || !panel || int(pb->playingCues().size()) != Cues) {
        std::fprintf(stderr, "playing_panel_bench: the cues do not play\n");
        return 1;
    }
    qint64 total = 0;
    for (int t = 0; t < ticks; ++t) {
        card->render(4410);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        form.showPlaying();
        // What the tick made due, painted now.
        QCoreApplication::sendPostedEvents(&form, QEvent::UpdateRequest);
        total += timer.nsecsElapsed();
    }
    std::printf("playing_panel_cost_us %.1f\n", double(total) / ticks / 1000.0);
    form.close();
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
