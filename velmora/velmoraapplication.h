#pragma once
#include <QApplication>
#include <functional>

// The application object: an error that escapes an event handler goes to the
// installed handler (the player's MyExceptionHandler) instead of ending the
// program.
class VelmoraApplication : public QApplication {
public:
    using QApplication::QApplication;
    void setErrorHandler(std::function<void(const QString&)> handler) {
        handler_ = std::move(handler);
    }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const QString&)> handler_;
};
