// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/exitwatchdog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Never destroyed: the watchdog thread may still wait on it while the
// program's static objects go at its normal end.
std::recursive_mutex& holdLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::atomic<bool> isArmed{false};
std::atomic<int> holds{0};
std::atomic<int> endStatus{-1}; // a signal asked to end once the holds are gone
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

namespace ExitWatchdog {

void arm(int ms, int status) {
    if (isArmed.exchange(true)) return;
    std::thread([ms, status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        holdLock().lock(); // a file being written is finished first; never unlocked
        std::fprintf(stderr, "The close did not end in %d ms: ending now.\n", ms);
        std::fflush(stderr);
        ::_exit(status);
    }).detach();
}

bool armed() {
    return isArmed.load();
}

bool endAfterHolds(int status) {
    if (holds.load() == 0) return false;
    endStatus.store(status);
    return true;
}

Hold::Hold() {
    holdLock().lock();
    holds.fetch_add(1);
}

Hold::~Hold() {
    const bool last = holds.fetch_sub(1) == 1;
    if (last && endStatus.load() >= 0) ::_exit(endStatus.load());
    holdLock().unlock();
}

} // namespace ExitWatchdog
