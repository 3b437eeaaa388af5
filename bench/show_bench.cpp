// Loading a show: ReadCues of a 999-cue show into the cue table (no grid).
#include "common/inifile.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"
#include "tavrel/show/show.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_ReadCues999(benchmark::State& state) {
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
            r.TriggerKey = i % 29;
            f.write(i, r);
        }
    }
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
