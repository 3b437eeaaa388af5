// SPDX-License-Identifier: GPL-3.0-or-later
// A program that closes on SIGTERM/SIGINT like ours do. With "hold" its close
// never finishes, as when the main thread waits on a device or server that
// stopped answering. Arguments: grace period in seconds, "hold" or "close".
// Prints "ready" once the signals are watched.
#include "common/closesignals.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CloseSignals watcher;
    CloseSignals::setGraceSeconds(argc > 1 ? std::atoi(argv[1]) : 0);
    const bool hold = argc > 2 && std::strcmp(argv[2], "hold") == 0;
    watcher.setCloseRequest([&app, hold] {
        if (!hold) return app.quit();
        for (;;)
            ::pause();
    });
    watcher.watch();
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
