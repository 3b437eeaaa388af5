// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/closesignals.h"

#include <QApplication>
#include <QPointer>
#include <functional>

// The program's application object. Errors that escape an event handler end
// here instead of ending the program: they go to the error handler (the main
// window's AppException). SIGTERM and SIGINT ask the program to close as
// "Exit" does.
class TavrelApplication : public QApplication {
public:
    TavrelApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    void setErrorHandler(std::function<void(const QString&)> handler) {
        handler_ = std::move(handler);
    }
    // What SIGTERM and SIGINT do (after the signal, on the main thread).
    void setCloseRequest(std::function<void()> request) {
        closeSignals_.setCloseRequest(std::move(request));
    }
    // Installs the handlers of SIGTERM and SIGINT.
    void watchSignals() { closeSignals_.watch(); }

private:
    void report(const QString& message);

    std::function<void(const QString&)> handler_;
    CloseSignals closeSignals_;
    bool reporting_ = false;
};
