// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/goguard.h"

#include <chrono>

bool GoGuard::admit(int64_t nowMs, const QString& source, QString* why) {
    // With a window of 250 and a GO admitted at 1000, 1249 is refused and 1250 passes.
    if (windowMs_ > 0 && lastGo_ && nowMs - *lastGo_ < windowMs_) {
        if (why)
            *why = QStringLiteral("GO ignored: %1 %2 ms after the last GO (GO protection %3 ms)")
                       .arg(source)
                       .arg(nowMs - *lastGo_)
                       .arg(windowMs_);
        return false;
    }
    // Recorded even while the window is 0, so protection switched on later counts from the latest
    // GO.
    lastGo_ = nowMs;
    return true;
}

int64_t GoGuard::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
