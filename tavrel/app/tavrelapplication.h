#pragma once
#include <QApplication>
#include <QPointer>
#include <functional>

class QSocketNotifier;

// The program's application object. Errors that escape an event handler end
// here instead of ending the program: they go to the error handler (the main
// window's AppException). SIGTERM and SIGINT ask the program to close as
// "Exit" does.
class TavrelApplication : public QApplication {
public:
    TavrelApplication(int& argc, char** argv);
    ~TavrelApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    void setErrorHandler(std::function<void(const QString&)> handler) {
        handler_ = std::move(handler);
    }
    // What SIGTERM and SIGINT do (after the signal, on the main thread).
    void setCloseRequest(std::function<void()> request);
    // Installs the handlers of SIGTERM and SIGINT.
    void watchSignals();

private:
    void report(const QString& message);

    std::function<void(const QString&)> handler_;
    std::function<void()> closeRequest_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool reporting_ = false;
    bool closePending_ = false;
};
