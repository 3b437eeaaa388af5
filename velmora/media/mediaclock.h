// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

// The wall clock of a playing file in microseconds of media time: it runs
// from the time it was set, stands still while paused, and is "unset" until
// the first frame after an open or a seek sets it.
class MediaClock {
public:
    static int64_t nowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }
    void set(int64_t mediaUs) {
        std::lock_guard lock(mutex_);
        set_ = true;
        baseMedia_ = mediaUs;
        baseWall_ = nowUs();
    }
    void unset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    int64_t now() const {
        std::lock_guard lock(mutex_);
        if (!set_) return 0;
        return paused_ ? baseMedia_ : baseMedia_ + nowUs() - baseWall_;
    }
    void setPaused(bool paused) {
        std::lock_guard lock(mutex_);
        if (paused == paused_) return;
        const int64_t wall = nowUs();
        if (paused)
            baseMedia_ += wall - baseWall_;
        else
            baseWall_ = wall;
        paused_ = paused;
    }

private:
    mutable std::mutex mutex_;
    bool set_ = false;
    bool paused_ = false;
    int64_t baseMedia_ = 0;
    int64_t baseWall_ = 0;
};
