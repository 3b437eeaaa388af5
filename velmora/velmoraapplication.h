// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/closesignals.h"

#include <QApplication>
#include <functional>

// The application object: an error that escapes an event handler goes to the
// installed handler (the player's MyExceptionHandler) instead of ending the
// program. SIGTERM and SIGINT close the player as "close" does.
class VelmoraApplication : public QApplication {
public:
    using QApplication::QApplication;
    void setErrorHandler(std::function<void(const QString&)> handler) {
        handler_ = std::move(handler);
    }
    bool notify(QObject* receiver, QEvent* event) override;
    // Installs the handlers of SIGTERM and SIGINT, and what they do.
    void watchSignals() { closeSignals_.watch(); }
    void setCloseRequest(std::function<void()> request) {
        closeSignals_.setCloseRequest(std::move(request));
    }

private:
    std::function<void(const QString&)> handler_;
    CloseSignals closeSignals_;
};
