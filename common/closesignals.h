#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a request to close the program, run on the
// main thread from the event loop: the signal handler only writes a byte to
// a socket pair that a notifier reads. A signal that comes before the request
// is set is kept and runs once it is set.
class CloseSignals : public QObject {
public:
    explicit CloseSignals(QObject* parent = nullptr);
    // Gives the two signals back to their default action.
    ~CloseSignals() override;

    // Installs the handlers (once; only one watcher per program).
    void watch();
    // What the signals do.
    void setCloseRequest(std::function<void()> request);

private:
    void onSignal();

    std::function<void()> request_;
    QSocketNotifier* notifier_ = nullptr;
    bool pending_ = false;
};
