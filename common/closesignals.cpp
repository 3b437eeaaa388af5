#include "common/closesignals.h"

#include "common/writelog.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Runs in the signal handler: only writes one byte.
void onSignalHandler(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

CloseSignals::CloseSignals(QObject* parent) : QObject(parent) {}

CloseSignals::~CloseSignals() {
    if (!notifier_) return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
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
