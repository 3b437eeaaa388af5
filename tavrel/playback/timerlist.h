// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QTimer;

// The named timers of the main window ("AdvTimer", "RunTimer", "fadedisplay"
// ...) and the waits that run pending events.
//
// Two clocks:
// - Qt (the program): every item is a QTimer with Qt::PreciseTimer on the main
//   thread; wait() runs the event loop (Delay).
// - Stepped (tests and benchmarks): nothing runs by itself. advance(ms) moves
//   the clock and fires the due items in time order; wait(ms) calls the pump
//   that the test installed (which renders sound, delivers the audio events
//   and calls advance()), so a wait inside a handler moves time as well.
// Items fire on the calling (main) thread. An item may stop or restart itself
// or others from its handler.
class TimerList {
public:
    enum class Clock { Qt, Stepped };
    explicit TimerList(Clock clock = Clock::Qt);
    ~TimerList();
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;

    // Declares an item (disabled). once: it disables itself when it fires.
    void add(const QString& name, int intervalMs, bool once, std::function<void()> onTick);
    void start(const QString& name); // (re)starts the full interval
    void stop(const QString& name);
    // Stops every item for good: the program is closing and no timer may fire.
    void deactivate();
    bool deactivated() const { return deactivated_; }
    bool active(const QString& name) const;
    void setInterval(const QString& name, int ms);
    int interval(const QString& name) const;

    // Waits ms milliseconds while pending events (and due timers) run.
    void wait(int ms);

    // Stepped clock only.
    void setPump(std::function<void(int ms)> pump) { pump_ = std::move(pump); }
    void advance(int ms); // fires due items on the way

    // Milliseconds since the list was made: the stepped clock's time, or the
    // steady clock's in the program.
    long long now() const;

private:
    struct Item {
        int interval = 0;
        bool once = false;
        bool active = false;
        long long due = 0;
        std::function<void()> tick;
        QTimer* timer = nullptr;
    };
    Item* find(const QString& name);
    const Item* find(const QString& name) const;

    Clock clock_;
    std::map<QString, std::unique_ptr<Item>> items_;
    std::function<void(int)> pump_;
    long long now_ = 0;
    QElapsedTimer since_;
    bool deactivated_ = false;
};
