// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>

namespace audio {

// A period that our own mixing made late: when and where it ran, so that the
// log can tell it apart from time the machine took away (a virtual machine's
// host that stops the processor shows up as the thread's processor time).
struct LatePeriod {
    int64_t startNs = 0; // wall clock (CLOCK_REALTIME) when the render began
    int64_t wallNs = 0;  // how long the render lasted
    int64_t cpuNs = 0;   // the rendering thread's processor time in it
    int cpu = -1;        // the processor it ran on; -1 when it moved
};

// The last late period, written by the device's thread and read by the main
// thread. A sequence lock: the writer never waits, a reader that meets a
// write under way tries again or gives up.
class LatePeriodSlot {
public:
    void store(const LatePeriod& p) {
        const uint64_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        startNs_.store(p.startNs, std::memory_order_relaxed);
        wallNs_.store(p.wallNs, std::memory_order_relaxed);
        cpuNs_.store(p.cpuNs, std::memory_order_relaxed);
        cpu_.store(p.cpu, std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }
    // False while none was stored, or when writes kept coming.
    bool load(LatePeriod* out) const {
        for (int tries = 0; tries < 4; ++tries) {
            const uint64_t before = seq_.load(std::memory_order_acquire);
            if (before == 0) return false;
            if (before & 1) continue;
            LatePeriod p;
            p.startNs = startNs_.load(std::memory_order_relaxed);
            p.wallNs = wallNs_.load(std::memory_order_relaxed);
            p.cpuNs = cpuNs_.load(std::memory_order_relaxed);
            p.cpu = cpu_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) != before) continue;
            *out = p;
            return true;
        }
        return false;
    }

private:
    std::atomic<uint64_t> seq_{0};
    std::atomic<int64_t> startNs_{0}, wallNs_{0}, cpuNs_{0};
    std::atomic<int> cpu_{-1};
};

} // namespace audio
