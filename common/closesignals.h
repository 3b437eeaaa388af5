// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a request to close the program, run on the
// main thread from the event loop: the signal handler only writes a byte to
// a socket pair that a notifier reads. A signal that comes before the request
// is set is kept and runs once it is set.
//
// A program whose main thread does not get to the request (it waits on a
// device or server that stopped answering, or a modal box holds the close)
// still ends: a second signal ends it at once, and so does the end of a grace
// period after the first one (exit status 128 + the signal); a settings write
// under way (an ExitWatchdog::Hold) is finished first. The watcher owns
// SIGALRM for that. Once the close has begun, ExitWatchdog bounds the rest.
class CloseSignals : public QObject {
public:
    static constexpr int DefaultGraceSeconds = 20;

    explicit CloseSignals(QObject* parent = nullptr);
    // Gives the two signals back to their default action.
    ~CloseSignals() override;

    // Installs the handlers (once; only one watcher per program).
    void watch();
    // What the signals do.
    void setCloseRequest(std::function<void()> request);
    // Seconds from the first signal until the program is ended without its
    // close; 0: never.
    static void setGraceSeconds(int seconds);

private:
    void onSignal();

    std::function<void()> request_;
    QSocketNotifier* notifier_ = nullptr;
    bool pending_ = false;
};
