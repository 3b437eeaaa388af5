// SPDX-License-Identifier: GPL-3.0-or-later
// A program that closes on SIGTERM/SIGINT like ours do. With "hold" its close
// never finishes, as when the main thread waits on a device or server that
// stopped answering. With "save" its close writes a file (the settings) slowly
// under an ExitWatchdog::Hold, with a watchdog of 50 ms, and then never
// finishes. Arguments: grace period in seconds, "hold", "close" or "save",
// the file "save" writes. Prints "ready" once the signals are watched and
// "saving" when the write begins.
#include "common/closesignals.h"
#include "common/exitwatchdog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CloseSignals watcher;
    CloseSignals::setGraceSeconds(argc > 1 ? std::atoi(argv[1]) : 0);
    const bool hold = argc > 2 && std::strcmp(argv[2], "hold") == 0;
    const bool save = argc > 3 && std::strcmp(argv[2], "save") == 0;
    const QString file = save ? QString::fromLocal8Bit(argv[3]) : QString();
    watcher.setCloseRequest([&app, hold, save, file] {
        if (save) {
            ExitWatchdog::arm(50);
            ExitWatchdog::Hold writing;
            std::puts("saving");
            std::fflush(stdout);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 600) // a slow disk; signals cut the sleeps short
                ::usleep(10000);
            QFile f(file);
            if (f.open(QIODevice::WriteOnly)) f.write("saved");
        }
        if (!hold && !save) return app.quit();
        for (;;)
            ::pause();
    });
    watcher.watch();
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
