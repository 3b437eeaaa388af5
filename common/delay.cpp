// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/delay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Loops on elapsed time, so a slow handler stretches the wait; a total of zero or less returns at
// once.
void Delay(int seconds, int milliseconds) {
    // Widened first: 3,000,000 seconds times 1000 would overflow an int.
    const qint64 total = qint64(seconds) * 1000 + milliseconds;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < total) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
}
