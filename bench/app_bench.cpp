// Opening a show in the main window: a 999-cue show read, the grid filled,
// coloured and painted (offscreen).
#include "common/inifile.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_OpenShow999(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.cue");
    {
        CueFile f;
        f.open(path, true);
        Settings s;
        for (int i = 0; i < 999; ++i) {
            CueRecord r = newCueRecord(s);
            r.Description = QString("Q%1-Cue number %1 with a longer description").arg(i);
            r.File = i % 3 ? QString::number(i) : QStringLiteral("0");
            r.CueType = QString::number(i % 10);
            r.TriggerKey = i % 29;
            r.AutoPlay = i % 7 ? "0" : "1";
            r.BgndColor = i % 11 ? s.BgndColor : 0x00C0FF;
            f.write(i, r);
        }
    }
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

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
