#include "tavrel/app/tavrelapplication.h"

#include "common/writelog.h"

#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Runs in the signal handler: only writes one byte.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TavrelApplication::TavrelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TavrelApplication::~TavrelApplication() {
    if (signalNotifier_) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

bool TavrelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
    return false;
}

void TavrelApplication::report(const QString& message) {
    if (reporting_ || !handler_) { // an error while reporting one is only logged
        WriteLog("Error: " + message);
        return;
    }
    reporting_ = true;
    try {
        handler_(message);
    } catch (...) {
        WriteLog("Error while reporting: " + message);
    }
    reporting_ = false;
}

void TavrelApplication::setCloseRequest(std::function<void()> request) {
    closeRequest_ = std::move(request);
    if (closeRequest_ && closePending_) {
        closePending_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (closeRequest_) closeRequest_();
            },
            Qt::QueuedConnection);
    }
}

void TavrelApplication::watchSignals() {
    if (signalNotifier_) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        WriteLog(QStringLiteral("Could not watch SIGTERM and SIGINT"));
        return;
    }
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], buffer, sizeof buffer);
        if (closeRequest_)
            closeRequest_();
        else
            closePending_ = true;
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
