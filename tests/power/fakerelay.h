// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Two pseudo terminals joined by socat: what is written to one is read from
// the other.
class PtyPair {
public:
    PtyPair() {
        socat_.setProgram(QStringLiteral("socat"));
        socat_.setArguments({"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
        socat_.start();
        if (!socat_.waitForStarted(5000)) return;
        QByteArray err;
        for (int i = 0; i < 500 && !err.contains("starting data transfer loop"); ++i) {
            socat_.waitForReadyRead(20);
            err += socat_.readAllStandardError();
        }
        const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
        for (auto it = pty.globalMatch(QString::fromLocal8Bit(err)); it.hasNext();)
            ptys_.append(it.next().captured(1));
    }
    ~PtyPair() {
        socat_.kill();
        socat_.waitForFinished(5000);
    }
    bool ok() const { return ptys_.size() == 2; }
    QString near() const { return ptys_.value(0); } // the program's end
    QString far() const { return ptys_.value(1); }  // the device's end

private:
    QProcess socat_;
    QStringList ptys_;
};

// A relay controller at the far end of a line, on a thread of its own. It
// answers the greeting FD 01 and each three-byte command FE 01 n with "OK"
// (after replyDelayMs), unless silent. Everything it saw and did is kept in
// order: "greet", "cmd FE010A", "reply", "junk 41".
class FakeRelay {
public:
    explicit FakeRelay(const QString& device, bool silent = false, int replyDelayMs = 0)
        : silent_(silent), delayMs_(replyDelayMs) {
        fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~FakeRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void setSilent(bool silent) { silent_ = silent; }
    QStringList events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    QByteArray bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // When each relay command was whole at this end.
    std::vector<std::chrono::steady_clock::time_point> commandTimes() const {
        std::lock_guard lock(mutex_);
        return commandTimes_;
    }
    // Waits (up to 20 s) until `done` holds for the events.
    bool waitFor(const std::function<bool(const QStringList&)>& done) const {
        for (int i = 0; i < 2000; ++i) {
            if (done(events())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done(events());
    }
    bool waitForCount(const QString& event, int count) const {
        return waitFor([&](const QStringList& e) { return e.count(event) >= count; });
    }

private:
    void note(const QString& e) {
        std::lock_guard lock(mutex_);
        events_ << e;
    }
    void answer() {
        if (silent_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        note(QStringLiteral("reply"));
        (void)!::write(fd_, "OK", 2);
    }
    void run() {
        QByteArray pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            {
                std::lock_guard lock(mutex_);
                bytes_.append(buf, int(n));
            }
            pending.append(buf, int(n));
            for (;;) {
                if (pending.startsWith(QByteArray("\xFD\x01", 2))) {
                    pending.remove(0, 2);
                    note(QStringLiteral("greet"));
                    answer();
                } else if (pending.size() >= 3 && pending.startsWith(QByteArray("\xFE\x01", 2))) {
                    {
                        std::lock_guard lock(mutex_);
                        commandTimes_.push_back(std::chrono::steady_clock::now());
                    }
                    note("cmd " + pending.left(3).toHex().toUpper());
                    pending.remove(0, 3);
                    answer();
                } else if (!pending.isEmpty() && uchar(pending[0]) != 0xFD &&
                           uchar(pending[0]) != 0xFE) {
                    note("junk " + pending.left(1).toHex().toUpper());
                    pending.remove(0, 1);
                } else {
                    break; // a command not yet whole
                }
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> silent_;
    int delayMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    QStringList events_;
    QByteArray bytes_;
    std::vector<std::chrono::steady_clock::time_point> commandTimes_;
};
