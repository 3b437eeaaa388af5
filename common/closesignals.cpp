// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/closesignals.h"

#include "common/exitwatchdog.h"
#include "common/writelog.h"

#include <QSocketNotifier>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsSeen = 0;
volatile std::sig_atomic_t graceSeconds = CloseSignals::DefaultGraceSeconds;

void say(const char* text) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// The program did not close in time after a signal: it ends now, as the
// signal asked (SIGALRM's own default would say "Alarm clock").
void onGraceOver(int) {
    say("Not closed in time after SIGTERM/SIGINT: ending now.\n");
    if (ExitWatchdog::endAfterHolds(128 + SIGTERM)) return; // once the settings are written
    ::_exit(128 + SIGTERM);
}

// Runs in the signal handler: writes one byte for the main thread. A main
// thread that never reads it (held in a system call, a device that does not
// answer) must not keep the program alive: the grace period's alarm or a
// second signal ends it at once.
void onSignalHandler(int sig) {
    const bool again = signalsSeen != 0;
    signalsSeen = 1;
    if (again) {
        say("Second SIGTERM/SIGINT: ending now.\n");
        if (ExitWatchdog::endAfterHolds(128 + sig)) return; // once the settings are written
        ::_exit(128 + sig);
    }
    if (graceSeconds > 0) ::alarm(unsigned(graceSeconds));
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

CloseSignals::CloseSignals(QObject* parent) : QObject(parent) {}

CloseSignals::~CloseSignals() {
    if (!notifier_) return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
}

void CloseSignals::watch() {
    if (notifier_) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        WriteLog(QStringLiteral("Could not watch SIGTERM and SIGINT"));
        return;
    }
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseSignals::onSignal);
    struct sigaction action {};
    action.sa_handler = onSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onGraceOver;
    sigaction(SIGALRM, &action, nullptr);
}

void CloseSignals::setGraceSeconds(int seconds) {
    graceSeconds = seconds;
}

void CloseSignals::onSignal() {
    char buffer[16];
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], buffer, sizeof buffer);
    if (request_)
        request_();
    else
        pending_ = true;
}

void CloseSignals::setCloseRequest(std::function<void()> request) {
    request_ = std::move(request);
    if (!request_ || !pending_) return;
    pending_ = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (request_) request_();
        },
        Qt::QueuedConnection);
}
