// SPDX-License-Identifier: GPL-3.0-or-later
// The main window (offscreen): opening a 999-cue show (read, the grid
// filled, coloured and painted), and GO from the play key to sound.
#include "bench/benchshow.h"
#include "common/inifile.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/playback/playbackengine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <benchmark/benchmark.h>

static void BM_OpenShow999(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.cue");
    writeBenchShow(path, true);
    TTavrelForm form(dir.filePath("tavrel.ini"));
    form.resize(1000, 720);
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        form.openShow(path);
        const QPixmap painted = form.cueList()->viewport()->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    form.close();
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_OpenShow999)->Unit(benchmark::kMillisecond);

// Save of an edited cue in a 999-cue show, up to the list shown again: the
// record written and synced, the show read again, the list rebuilt and
// painted.
static void BM_EditorSave999(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.cue");
    writeBenchShow(path, true);
    // Every later cue of this show acts on the one before it: no reminder.
    IniFile(dir.filePath("tavrel.ini")).writeString("Settings", "Reminder", "0");
    TTavrelForm form(dir.filePath("tavrel.ini"));
    auto* editor = new Tcuefileform(&form);
    form.resize(1000, 720);
    form.show();
    form.openShow(path);
    form.selectRow(501);
    editor->setMode(EditorMode::Edit);
    int level = 0;
    for (auto _ : state) {
        EditorValues v = editor->values();
        v.levelL = 40 + (level++ % 20);
        editor->setValues(v);
        editor->saveCue();
        const QPixmap painted = form.cueList()->viewport()->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    form.close();
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_EditorSave999)->Unit(benchmark::kMillisecond);

// GO: from the play key event delivered to the main window to the first
// frame of sound a 256-frame card plays. The card pulls a period at a time,
// so a key may wait up to one whole period for the next pull: the figure is
// the key's handling (engine included) plus the rendering of that period,
// plus one period, plus the offset of the first sounding frame in it.
static void BM_GoKeyToSound(benchmark::State& state) {
    constexpr int Period = 256;
    QTemporaryDir dir;
    const QString path = dir.filePath("go.cue");
    {
        CueFile f;
        f.open(path, true);
        CueRecord r = newCueRecord(Settings{});
        r.Description = "GO";
        r.File = writeBenchWav(dir.filePath("go.wav"));
        r.CueType = "2";
        r.Advance = "0";
        f.write(0, r);
    }
    auto backend = std::make_unique<audio::NullBackend>(std::vector<int>{2}, Period);
    audio::NullBackend* cards = backend.get();
    AppServices services(std::move(backend));
    TTavrelForm form(dir.filePath("tavrel.ini"), &services);
    form.show();
    form.openShow(path);
    while (form.firstActivation())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    audio::NullDevice* card = cards->device(0);
    PlaybackEngine* pb = form.playback();
    double total = 0;
    for (auto _ : state) {
        pb->StopPlay(0);
        form.selectRow(0); // prepared: loaded and decoded ahead
        card->render(Period);
        QApplication::processEvents();

        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(form.cueList(), &press);
        const std::vector<float>& out = card->render(Period);
        const double handled = double(t.nsecsElapsed()) / 1e6;
        size_t first = 0;
        while (first < out.size() && out[first] == 0.0f)
            ++first;
        if (first == out.size()) state.SkipWithError("no sound in the first period after GO");
        const double ms = handled + (Period + double(first / 2)) * 1000.0 / 44100.0;
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(form.cueList(), &release);
    }
    state.counters["go_key_to_sound_ms"] = total / double(state.iterations());
    form.close();
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_GoKeyToSound)->UseManualTime()->Unit(benchmark::kMillisecond);

// Remote GO: from the OSC datagram "play" sent on the loopback to the first
// frame of sound, counted as the play key is: the datagram's way through the
// socket and the event loop, the firing, one period and the frame's offset.
static void BM_OscToSound(benchmark::State& state) {
    constexpr int Period = 256;
    QTemporaryDir dir;
    const QString path = dir.filePath("go.cue");
    {
        CueFile f;
        f.open(path, true);
        CueRecord r = newCueRecord(Settings{});
        r.Description = "GO";
        r.File = writeBenchWav(dir.filePath("go.wav"));
        r.CueType = "2";
        r.Advance = "0";
        f.write(0, r);
    }
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    IniFile(dir.filePath("tavrel.ini")).writeString("Settings", "OSCListen", QString::number(port));
    auto backend = std::make_unique<audio::NullBackend>(std::vector<int>{2}, Period);
    audio::NullBackend* cards = backend.get();
    AppServices services(std::move(backend));
    TTavrelForm form(dir.filePath("tavrel.ini"), &services);
    form.show();
    form.openShow(path);
    while (form.firstActivation())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    audio::NullDevice* card = cards->device(0);
    PlaybackEngine* pb = form.playback();
    // "/tavrel" with the one string "play".
    const QByteArray play("/tavrel\0,s\0\0play\0\0\0\0", 20);
    QUdpSocket sender;
    double total = 0;
    for (auto _ : state) {
        pb->StopPlay(0);
        form.selectRow(0);
        card->render(Period);
        QApplication::processEvents();

        QElapsedTimer t;
        t.start();
        sender.writeDatagram(play, QHostAddress::LocalHost, port);
        while (pb->idle() && t.elapsed() < 5000)
            QApplication::processEvents();
        const std::vector<float>& out = card->render(Period);
        const double handled = double(t.nsecsElapsed()) / 1e6;
        size_t first = 0;
        while (first < out.size() && out[first] == 0.0f)
            ++first;
        if (first == out.size()) state.SkipWithError("no sound in the first period after play");
        const double ms = handled + (Period + double(first / 2)) * 1000.0 / 44100.0;
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    state.counters["osc_to_sound_ms"] = total / double(state.iterations());
    form.close();
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_OscToSound)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
