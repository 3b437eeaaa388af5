// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A peer that floods the show program with OSC datagrams, and a listener for
// the program's "/tavrel/playing" messages (each cue that starts), both on
// threads of their own so that neither waits for the other or for the test.
#include <QByteArray>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// An OSC message with one string argument.
inline QByteArray oscStringMessage(const QByteArray& address, const QByteArray& text) {
    const auto padded = [](QByteArray s) {
        s.append('\0');
        while (s.size() % 4)
            s.append('\0');
        return s;
    };
    return padded(address) + padded(",s") + padded(text);
}

// Sends `datagram` to localhost:port at `perSecond` until stopped.
class OscFlood {
public:
    OscFlood(int port, QByteArray datagram, int perSecond)
        : datagram_(std::move(datagram)), perSecond_(perSecond) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(quint16(port));
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        thread_ = std::thread([this] { run(); });
    }
    ~OscFlood() {
        stop();
        if (fd_ >= 0) ::close(fd_);
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    long long sent() const { return sent_; }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        while (running_) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            while (running_ && sent_ < (long long)(elapsed * perSecond_)) {
                ::sendto(fd_, datagram_.constData(), size_t(datagram_.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
                ++sent_;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    QByteArray datagram_;
    int perSecond_;
    int fd_ = -1;
    sockaddr_in to_{};
    std::atomic<bool> running_{true};
    std::atomic<long long> sent_{0};
    std::thread thread_;
};

// Receives on localhost:port and keeps the moment and cue number of each
// "/tavrel/playing"; everything else (the replies to a flood) is dropped.
class OscPlayingListener {
public:
    using Clock = std::chrono::steady_clock;
    explicit OscPlayingListener(int port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(quint16(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int big = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        timeval tv{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        thread_ = std::thread([this] { run(); });
    }
    ~OscPlayingListener() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    // The cues started so far: when, and the cue number.
    std::vector<std::pair<Clock::time_point, int>> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    void run() {
        char buffer[2048];
        static const QByteArray playing = oscAddress("/tavrel/playing");
        while (running_) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) continue;
            const QByteArray d(buffer, int(got));
            // "/tavrel/playing\0" ",is\0" then the cue number (big-endian int32).
            if (!d.startsWith(playing) || d.size() < playing.size() + 8) continue;
            const auto* n =
                reinterpret_cast<const unsigned char*>(d.constData()) + playing.size() + 4;
            const int cue = int((n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3]);
            std::lock_guard lock(mutex_);
            started_.push_back({Clock::now(), cue});
        }
    }
    static QByteArray oscAddress(const char* address) {
        QByteArray s(address);
        s.append('\0');
        while (s.size() % 4)
            s.append('\0');
        return s;
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, int>> started_;
    std::thread thread_;
};
