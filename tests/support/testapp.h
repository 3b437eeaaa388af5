// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoreApplication>

// The Qt application of a test program that has no main of its own, made on
// first use (a real event loop for timers, sockets and queued calls).
inline QCoreApplication& testApp() {
    static int argc = 1;
    static char name[] = "tavrel_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}
