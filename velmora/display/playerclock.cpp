// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/display/playerclock.h"

#include "common/delay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {

// The production timer, a thin wrapper over a QTimer that it owns, so destroying the wrapper also
// ends the ticks.
class QtTimer : public PlayerClock::Timer {
public:
    QtTimer(int intervalMs, std::function<void()> tick) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        // There is no receiver object, so the connection lasts as long as timer_ itself.
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<PlayerClock::Timer> QtClock::makeTimer(int intervalMs, std::function<void()> tick) {
    return std::make_unique<QtTimer>(intervalMs, std::move(tick));
}

// The condition is tested before the limit, so one that already holds succeeds even with a limit
// of 0, and one that comes true during the last poll still counts.
bool QtClock::waitFor(const std::function<bool()>& condition, int limitMs, int pollMs) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() >= limitMs) return false;
        Delay(0, std::max(1, pollMs));
    }
    return true;
}

// Enters itself in the clock's timers_ as a plain pointer and takes itself out when destroyed, so
// the clock must outlive its timers.
class ManualClock::ManualTimer : public PlayerClock::Timer {
public:
    ManualTimer(ManualClock& clock, int intervalMs, std::function<void()> tick, long long order)
        : clock_(clock), interval_(intervalMs), tick_(std::move(tick)), order_(order) {
        clock_.timers_.push_back(this);
    }
    ~ManualTimer() override {
        auto& list = clock_.timers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    void start() override {
        active_ = true;
        // At least 1 ms ahead, even for an interval of 0.
        due_ = clock_.now_ + std::max(1, interval_);
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    // A running timer keeps its due time; the new interval counts from the next tick or start().
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }

    ManualClock& clock_;
    int interval_;
    std::function<void()> tick_;
    long long order_;
    bool active_ = false;
    long long due_ = 0;
};

std::unique_ptr<PlayerClock::Timer> ManualClock::makeTimer(int intervalMs,
                                                           std::function<void()> tick) {
    return std::make_unique<ManualTimer>(*this, intervalMs, std::move(tick), made_++);
}

ManualClock::ManualTimer* ManualClock::nextDue(long long until) const {
    ManualTimer* next = nullptr;
    for (ManualTimer* t : timers_) {
        if (!t->active_ || t->due_ > until) continue;
        if (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->order_ < next->order_))
            next = t;
    }
    return next;
}

// With timers of 25 and 50 ms started together, advance(50) ticks the first at 25, then both at
// 50. The list is searched afresh after each tick, since a tick may start, stop, make or destroy
// timers.
void ManualClock::advance(int ms) {
    const long long until = now_ + ms;
    while (ManualTimer* t = nextDue(until)) {
        now_ = t->due_;
        // Set before the tick runs, so that a stop() or start() inside it has the last word. The
        // minimum of 1 keeps an interval of 0 from looping here forever.
        t->due_ += std::max(1, t->interval_);
        std::function<void()> tick = t->tick_; // the tick may destroy its timer
        tick();
    }
    now_ = until;
}

void ManualClock::after(int ms, std::function<void()> work) {
    auto timer = std::make_unique<ManualTimer>(*this, ms, nullptr, made_++);
    ManualTimer* t = timer.get();
    // Set after construction because the work needs the timer's own pointer, which stays valid as
    // oneShots_ keeps the timer. Stopping first prevents a second run if the work itself advances
    // the clock.
    t->tick_ = [t, work = std::move(work)] {
        t->stop();
        work();
    };
    t->start();
    oneShots_.push_back(std::move(timer));
}

// Counts whole polls: a limit of 25 with a poll of 10 gives up after 30 ms.
bool ManualClock::waitFor(const std::function<bool()>& condition, int limitMs, int pollMs) {
    int waited = 0;
    while (!condition()) {
        if (waited >= limitMs) return false;
        QCoreApplication::processEvents();
        advance(std::max(1, pollMs));
        waited += std::max(1, pollMs);
    }
    return true;
}
