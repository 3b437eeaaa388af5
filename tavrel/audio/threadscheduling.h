// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <string>
#include <sys/types.h>

// Scheduling of the engine's threads on a busy machine.
//
// Mixing threads (SDL's audio thread, our ALSA thread) ask for SCHED_FIFO at
// MixPriority, below a JACK server's (10 by default; its clients' process
// threads run one below), so that a JACK graph on the same machine still
// comes first. The request is made directly (sched_setscheduler) when this
// process may, as PulseAudio and PipeWire do, else through rtkit on the
// system bus when it is there (rtkit wants RLIMIT_RTTIME set, which a direct
// grant spares the program). A refusal leaves the thread as it was: the show
// plays on at normal priority, and the log says why and how to allow it.
//
// The decoding worker and the program's main thread (where a GO key, a MIDI
// or OSC message is handled) ask for nice DecoderNice the same way: above ordinary
// programs (nice 0) yet below every real-time thread. Not SCHED_BATCH, which
// marks a thread as less urgent than ordinary ones; not a low SCHED_FIFO,
// which would let a long decode (a file scanned, a slow disk) hold off the
// window and every ordinary program on its processor.
//
// Memory: lockProcessMemory() locks every page the process touches, now and
// later (mlockall with MCL_ONFAULT, so pages never touched, such as the rest
// of an 8 MB thread stack, are not made resident). Only when the limit of
// locked memory is unlimited or the process may exceed it: with a finite
// limit, later allocations would fail once it is reached.
namespace audio {

constexpr int MixPriority = 8;
constexpr int DecoderNice = -10;

// How a thread is scheduled.
struct ThreadScheduling {
    int policy = -1; // SCHED_OTHER, SCHED_FIFO, ...; -1: not known
    int priority = 0;
    int nice = 0;
    bool realtime() const;
    // "SCHED_FIFO priority 8", "SCHED_OTHER nice -10", "unknown".
    std::string text() const;
};

// The calling thread's scheduling.
ThreadScheduling currentScheduling();
// The scheduling of thread `tid` of this process.
ThreadScheduling schedulingOf(pid_t tid);
pid_t currentThreadId();

// The outcome of a request: empty when granted, else the reason.
struct Grant {
    bool granted = false;
    bool throughRtkit = false;
    std::string refusal;
};
// Makes thread `tid` of this process SCHED_FIFO at `priority`.
Grant makeRealtime(pid_t tid, int priority);
// Gives thread `tid` of this process the nice value `nice` (below 0); the
// threads and programs it starts afterwards begin at nice 0.
Grant raisePriority(pid_t tid, int nice);
// Locks the process's memory, once per process (later calls return the
// first outcome).
Grant lockProcessMemory();
// Touches `bytes` of the calling thread's stack, so that the pages a render
// needs are there (and locked) before the first period.
void touchStack(size_t bytes = 64 * 1024);
// What a user does to allow real-time scheduling and locked memory.
std::string howToAllowRealtime();

// What a device's mixing thread got, written once by that thread and read
// by the main thread once the device has told it (Notice::Scheduling).
class SchedulingSlot {
public:
    void store(const ThreadScheduling& s) {
        policy_.store(s.policy, std::memory_order_relaxed);
        priority_.store(s.priority, std::memory_order_relaxed);
        nice_.store(s.nice, std::memory_order_relaxed);
        set_.store(true, std::memory_order_release);
    }
    bool load(ThreadScheduling* out) const {
        if (!set_.load(std::memory_order_acquire)) return false;
        out->policy = policy_.load(std::memory_order_relaxed);
        out->priority = priority_.load(std::memory_order_relaxed);
        out->nice = nice_.load(std::memory_order_relaxed);
        return true;
    }
    void clear() { set_.store(false); }

private:
    std::atomic<bool> set_{false};
    std::atomic<int> policy_{-1}, priority_{0}, nice_{0};
};

} // namespace audio
