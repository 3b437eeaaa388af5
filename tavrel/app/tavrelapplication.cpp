// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/tavrelapplication.h"

#include "common/writelog.h"

#include <exception>

TavrelApplication::TavrelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TavrelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
    // The receiver did not finish its work, so the event counts as not handled.
    return false;
}

void TavrelApplication::report(const QString& message) {
    // The handler may run events of its own; an error in one of them comes back here while
    // reporting_ is set.
    if (reporting_ || !handler_) { // an error while reporting one is only logged
        WriteLog("Error: " + message);
        return;
    }
    reporting_ = true;
    // Nothing may escape from here, or reporting_ would stay set and later errors would only be
    // logged.
    try {
        handler_(message);
    } catch (...) {
        WriteLog("Error while reporting: " + message);
    }
    reporting_ = false;
}
