#pragma once
#include <QObject>
#include <QTimer>
#include <map>

// The main window's named timers ("AdvTimer", "KeepTimer", "Timer2", ...):
// precise Qt timers that can be found by name and stopped together.
class TimerList : public QObject {
public:
    explicit TimerList(QObject* parent = nullptr) : QObject(parent) {}

    // Creates (or returns) the timer of that name.
    QTimer* add(const QString& name, int intervalMs, bool singleShot = false);
    QTimer* timer(const QString& name) const;
    // Stops every timer of the list; none fires afterwards until started again.
    void deactivate();
    bool active() const { return active_; }

private:
    std::map<QString, QTimer*> timers_;
    bool active_ = true;
};
