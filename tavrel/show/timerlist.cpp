/*
 * Keeps one timer per name, owned by the list as its QObject parent. Adding a known name changes
 * that timer's settings instead of making another, and add() starts nothing itself.
 */
#include "tavrel/show/timerlist.h"

QTimer* TimerList::add(const QString& name, int intervalMs, bool singleShot) {
    QTimer*& t = timers_[name];
    if (!t) {
        t = new QTimer(this);
        t->setObjectName(name);
        t->setTimerType(Qt::PreciseTimer);
    }
    t->setInterval(intervalMs);
    t->setSingleShot(singleShot);
    return t;
}

QTimer* TimerList::timer(const QString& name) const {
    const auto it = timers_.find(name);
    return it == timers_.end() ? nullptr : it->second;
}

void TimerList::deactivate() {
    active_ = false;
    for (auto& [name, t] : timers_)
        t->stop();
}
