// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <vector>

// The timers and waits of the display: the fader (25 ms), the cross-fade
// (50 ms), the position timer and the sound ramp, and the waits that run
// pending events ("open" waits for the media, the play delay).
//
// Contract:
// - Timers tick on the main thread, repeatedly, every interval after start()
//   until stop(); a tick may stop or restart any timer, its own too.
// - waitFor() returns when the condition holds or the limit has passed,
//   checking every pollMs; while it waits, events and due timer ticks run
//   (handlers re-enter).
// Two clocks: QtClock (the program: precise QTimers, waits run the event
// loop) and ManualClock (tests and benchmarks: time moves only by advance()
// and by waits, so fades and cross-fades are counted in ticks).
class PlayerClock {
public:
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start() = 0; // (re)starts the full interval
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
        virtual void setInterval(int ms) = 0;
        virtual int interval() const = 0;
    };

    virtual ~PlayerClock() = default;
    virtual std::unique_ptr<Timer> makeTimer(int intervalMs, std::function<void()> tick) = 0;
    virtual bool waitFor(const std::function<bool()>& condition, int limitMs, int pollMs = 10) = 0;
    void wait(int ms) {
        waitFor([] { return false; }, ms);
    }
};

class QtClock : public PlayerClock {
public:
    std::unique_ptr<Timer> makeTimer(int intervalMs, std::function<void()> tick) override;
    bool waitFor(const std::function<bool()>& condition, int limitMs, int pollMs = 10) override;
};

class ManualClock : public PlayerClock {
public:
    ManualClock() = default;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::unique_ptr<Timer> makeTimer(int intervalMs, std::function<void()> tick) override;
    // Advances in steps of pollMs, running pending Qt events at each step.
    bool waitFor(const std::function<bool()>& condition, int limitMs, int pollMs = 10) override;

    // Moves the clock by ms, firing the due ticks in time order (timers due at
    // the same moment in the order they were made).
    void advance(int ms);
    // Runs the work once, ms from now (a test's scripted event).
    void after(int ms, std::function<void()> work);
    long long now() const { return now_; }

private:
    class ManualTimer;
    friend class ManualTimer;
    ManualTimer* nextDue(long long until) const;

    long long now_ = 0;
    long long made_ = 0;
    std::vector<ManualTimer*> timers_;
    std::vector<std::unique_ptr<Timer>> oneShots_;
};
