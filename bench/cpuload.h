// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "support/runprogram.h"

#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

// A busy machine for the loaded figures: stress-ng --cpu N (N = the cores)
// running while the object lives, so that every processor has an ordinary
// program that never sleeps beside whatever the benchmark runs.
class CpuLoad {
public:
    CpuLoad() {
        const QString stress = QStandardPaths::findExecutable(QStringLiteral("stress-ng"));
        if (stress.isEmpty()) {
            std::fprintf(stderr, "bench: stress-ng is not installed (scripts/setup)\n");
            return;
        }
        cores_ = int(std::thread::hardware_concurrency());
        ok_ = program_.start(stress,
                             {"--cpu", QString::number(cores_), "--timeout", "900s", "--quiet"});
        // Its workers are running before the first GO.
        if (ok_) std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ~CpuLoad() {
        if (!ok_) return;
        program_.signal(SIGTERM); // stress-ng ends its workers
        if (!program_.waitForFinished(10000)) program_.signal(SIGKILL);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    bool running() { return ok_ && program_.running(); }
    int cores() const { return cores_; }

private:
    ChildProgram program_;
    bool ok_ = false;
    int cores_ = 0;
};

// A figure measured on a JACK server that could not run real-time says so:
// "nort_" before its name.
inline std::string jackFigure(const std::string& name, bool realtimeServer) {
    return realtimeServer ? name : "nort_" + name;
}
