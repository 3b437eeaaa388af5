// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/timerlist.h"

#include "common/delay.h"

#include <QTimer>
#include <algorithm>

// Keeps named timers that run on real QTimers or on a clock moved by hand. add() declares an item
// and start() arms it; then the Qt event loop or advance() fires it. On the stepped clock now_ and
// the due times decide what fires. After deactivate(), start() and wait() do nothing.
TimerList::TimerList(Clock clock) : clock_(clock) {
    since_.start();
}

long long TimerList::now() const {
    return clock_ == Clock::Stepped ? now_ : since_.elapsed();
}

TimerList::~TimerList() {
    // The QTimers are made without a parent and held by raw pointer, so they are deleted here.
    for (auto& [name, item] : items_)
        delete item->timer;
}

TimerList::Item* TimerList::find(const QString& name) {
    auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second.get();
}

const TimerList::Item* TimerList::find(const QString& name) const {
    auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second.get();
}

void TimerList::add(const QString& name, int intervalMs, bool once, std::function<void()> onTick) {
    auto item = std::make_unique<Item>();
    item->interval = std::max(intervalMs, 1);
    item->once = once;
    item->tick = std::move(onTick);
    if (clock_ == Clock::Qt) {
        item->timer = new QTimer;
        item->timer->setTimerType(Qt::PreciseTimer);
        item->timer->setSingleShot(once);
        item->timer->setInterval(item->interval);
        Item* raw = item.get();
        QObject::connect(item->timer, &QTimer::timeout, [raw] {
            // Cleared before the tick, so a handler that restarts its own item is not undone
            // afterwards.
            if (raw->once) raw->active = false;
            if (raw->tick) raw->tick();
        });
    }
    items_[name] = std::move(item);
}

void TimerList::start(const QString& name) {
    Item* i = find(name);
    if (!i || deactivated_) return;
    i->active = true;
    i->due = now_ + i->interval;
    if (i->timer) i->timer->start();
}

void TimerList::deactivate() {
    deactivated_ = true;
    for (auto& [name, item] : items_)
        stop(name);
}

void TimerList::stop(const QString& name) {
    Item* i = find(name);
    if (!i) return;
    i->active = false;
    if (i->timer) i->timer->stop();
}

bool TimerList::active(const QString& name) const {
    const Item* i = find(name);
    if (!i) return false;
    return i->timer ? i->timer->isActive() : i->active;
}

void TimerList::setInterval(const QString& name, int ms) {
    Item* i = find(name);
    if (!i) return;
    // On the stepped clock a due time already set stays; the new interval counts from the next
    // start or repeat.
    i->interval = std::max(ms, 1);
    if (i->timer) i->timer->setInterval(i->interval);
}

int TimerList::interval(const QString& name) const {
    const Item* i = find(name);
    return i ? i->interval : 0;
}

void TimerList::wait(int ms) {
    // Closing: nothing waits any more, so the program ends whatever waited.
    if (ms <= 0 || deactivated_) return;
    if (clock_ == Clock::Qt)
        Delay(0, ms);
    else if (pump_)
        pump_(ms);
    else
        advance(ms);
}

void TimerList::advance(int ms) {
    const long long end = now_ + std::max(ms, 0);
    for (;;) {
        // The earliest due item within the step; ties in name order.
        Item* next = nullptr;
        // The strict comparison keeps the first of equal due times, and the map iterates in name
        // order.
        for (auto& [name, item] : items_)
            if (item->active && item->due <= end && (!next || item->due < next->due))
                next = item.get();
        if (!next) break;
        // A tick that waits can move the clock past another item's due time; max() keeps time from
        // running backwards.
        now_ = std::max(now_, next->due);
        // Rescheduled before the tick, so a stop or restart in the handler holds. With interval
        // 100 started at 0, advance(250) fires at 100 and 200 and leaves due at 300.
        if (next->once)
            next->active = false;
        else
            next->due += next->interval;
        if (next->tick) next->tick();
    }
    now_ = std::max(now_, end); // a wait inside a tick may have moved the clock further
}
