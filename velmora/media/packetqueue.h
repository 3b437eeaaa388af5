// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVPacket;

// The packets of one stream on their way from the reading thread to the
// stream's decoding thread. A null packet marks the end of the stream. Every
// packet carries the serial of the seek it belongs to: the decoder flushes
// when the serial changes.
class PacketQueue {
public:
    struct Item {
        AVPacket* packet = nullptr; // owned by the taker; null: end of stream
        int serial = 0;
    };

    ~PacketQueue();
    // Takes ownership of the packet (null for the end of the stream).
    void push(AVPacket* packet);
    // Waits up to timeout for a packet; false when none came.
    bool pop(Item& item, std::chrono::milliseconds timeout);
    // Drops everything queued and starts a new serial.
    void flush(int serial);
    // Wakes a waiting pop().
    void wake();
    size_t count() const;
    int64_t bytes() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> items_;
    int64_t bytes_ = 0;
    int serial_ = 0;
};
