// Opening a show in the main window: a 999-cue show read, the grid filled,
// coloured and painted (offscreen).
#include "bench/benchshow.h"
#include "common/inifile.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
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

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
