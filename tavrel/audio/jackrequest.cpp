// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/jackrequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace audio {

namespace {

// Runs a blocking call on a detached thread, waits a limited time for it and, when that runs out,
// raises a counter that keeps new requests out until the thread has finished the call and its late
// cleanup.
std::atomic<int> unanswered{0};

struct Pending {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool givenUp = false;
};

} // namespace

bool jackAnswering() {
    return unanswered.load() == 0;
}

bool runJackRequest(std::function<void()> request, std::function<void()> late, int limitMs) {
    if (!jackAnswering()) return false;
    auto pending = std::make_shared<Pending>();
    std::thread([pending, request = std::move(request), late = std::move(late)] {
        request();
        std::unique_lock hold(pending->lock);
        pending->done = true;
        if (!pending->givenUp) {
            pending->answered.notify_all();
            return;
        }
        hold.unlock();
        if (late) late();
        unanswered.fetch_sub(1);
    }).detach();
    std::unique_lock hold(pending->lock);
    if (pending->answered.wait_for(hold, std::chrono::milliseconds(limitMs),
                                   [&] { return pending->done; }))
        return true;
    pending->givenUp = true;
    // Raised while the lock is still held: the request's thread cannot see givenUp before the lock
    // is let go, so its fetch_sub comes after this and the count never falls below zero.
    unanswered.fetch_add(1);
    return false;
}

} // namespace audio
