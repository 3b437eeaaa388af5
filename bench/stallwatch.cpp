// SPDX-License-Identifier: GPL-3.0-or-later
// The soak's witness of the machine: when a processor stood still.
//
//   stall_watch watch FILE
//       One thread per processor, pinned to it, sleeps a millisecond at a
//       time; a wake-up more than 2 ms late (less the time it waited behind
//       other threads) is written to FILE as "cpu start end" (seconds since
//       1970). Runs until SIGTERM or SIGINT.
//   stall_watch attribute LOG STALLS PERIOD_SECONDS
//       Prints "late_explained N": the late periods of tavrel's LOG that
//       time their processor stood still explains ("late_by_stalls N"), or
//       processor time beyond their own length, a fault of the clock
//       ("late_by_clock N"); and "host_stalls N" (stops longer than a
//       period).
#include "bench/lateattribution.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> stopping{false};

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds the calling thread has waited for its turn on a run queue (0 where
// the kernel does not tell).
double runDelay(int schedstat) {
    char text[128];
    const ssize_t n = schedstat >= 0 ? pread(schedstat, text, sizeof text - 1, 0) : -1;
    if (n <= 0) return 0;
    text[n] = 0;
    unsigned long long ran = 0, waited = 0;
    return std::sscanf(text, "%llu %llu", &ran, &waited) == 2 ? double(waited) / 1e9 : 0;
}

// A wake-up is late by the time the processor stood still, unless the thread
// was waiting behind another one (a busy thread of this machine is no stop).
void watchProcessor(int cpu, FILE* out, std::mutex* outLock) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return;
    const int schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const timespec ms{0, 1000000};
    while (!stopping.load()) {
        const double waitedBefore = runDelay(schedstat);
        const double before = seconds(CLOCK_MONOTONIC);
        nanosleep(&ms, nullptr);
        const double after = seconds(CLOCK_MONOTONIC);
        const double late = after - before - 0.001 - (runDelay(schedstat) - waitedBefore);
        if (late <= 0.002) continue;
        const double now = seconds(CLOCK_REALTIME);
        std::lock_guard<std::mutex> hold(*outLock);
        std::fprintf(out, "%d %.6f %.6f\n", cpu, now - late, now);
        std::fflush(out);
    }
    if (schedstat >= 0) close(schedstat);
}

int watch(const char* path) {
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return 1;
    }
    std::signal(SIGTERM, [](int) { stopping.store(true); });
    std::signal(SIGINT, [](int) { stopping.store(true); });
    std::mutex outLock;
    std::vector<std::thread> threads;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu = 0; cpu < cpus; ++cpu)
        threads.emplace_back(watchProcessor, cpu, out, &outLock);
    for (std::thread& t : threads)
        t.join();
    std::fclose(out);
    return 0;
}

std::string readAll(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int attribute(const char* logPath, const char* stallsPath, double period) {
    using namespace lateattribution;
    const std::vector<Stall> stalls = parseStalls(readAll(stallsPath));
    int byStalls = 0, byClock = 0, longStalls = 0;
    for (const LatePeriod& p : parseLatePeriods(readAll(logPath))) {
        if (explainedByClock(p, period))
            ++byClock;
        else
            byStalls += explainedByStalls(p, stalls, period);
    }
    for (const Stall& s : stalls)
        longStalls += s.end - s.start > period;
    std::printf("late_explained %d\nlate_by_stalls %d\nlate_by_clock %d\nhost_stalls %d\n",
                byStalls + byClock, byStalls, byClock, longStalls);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "watch" && argc == 3) return watch(argv[2]);
    if (mode == "attribute" && argc == 5) return attribute(argv[2], argv[3], std::atof(argv[4]));
    std::fprintf(stderr, "usage: stall_watch watch FILE\n"
                         "       stall_watch attribute LOG STALLS PERIOD_SECONDS\n");
    return 2;
}
