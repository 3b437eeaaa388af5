// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/velmoraapplication.h"

#include <exception>

// Delivers each event and turns an escaping exception into a call of the error handler, if set,
// reporting the event as unhandled.
bool VelmoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (handler_) handler_(QString::fromStdString(e.what()));
    } catch (...) {
        if (handler_) handler_(QStringLiteral("Unknown error"));
    }
    return false;
}
