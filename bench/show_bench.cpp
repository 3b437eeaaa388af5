// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a show: ReadCues of a 999-cue show into the cue table (no grid).
#include "bench/benchshow.h"
#include "common/inifile.h"
#include "tavrel/show/show.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_ReadCues999(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.cue");
    writeBenchShow(path, false);
    IniFile ini(dir.filePath("tavrel.ini"));
    ShowHooks hooks;
    Show show(ini, hooks);
    for (auto _ : state) {
        show.ReadCues(path);
        benchmark::DoNotOptimize(show.rowCount());
    }
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(BM_ReadCues999)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
