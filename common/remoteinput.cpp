// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/remoteinput.h"

#include "common/writelog.h"

// Queues incoming inputs and hands them to a handler in short turns from the event loop, so a
// flood cannot hold the program up. push() fills the queue and starts a zero-delay single-shot
// timer; runTurn() empties it within a count and a time limit, then schedules the rest. Both
// limits are at least 1, so a turn can make progress. LogBudget limits log lines per second in a
// similar way.
RemoteInput::RemoteInput(QString name, Handler handler, int capacity, int perTurn, QObject* parent)
    : QObject(parent), name_(std::move(name)), handler_(std::move(handler)),
      capacity_(std::max(capacity, 1)), perTurn_(std::max(perTurn, 1)) {
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, [this] { runTurn(); });
}

bool RemoteInput::push(QByteArray bytes, QHostAddress from, int tag) {
    if (int(items_.size()) >= capacity_) {
        ++dropped_;
        ++droppedUnlogged_;
        // The first drop is logged at once, later ones summed into at most one line a second.
        if (!lastDropLog_.isValid() || lastDropLog_.elapsed() >= 1000) {
            WriteLog(QStringLiteral("%1: %2 input(s) dropped, %3 waiting already")
                         .arg(name_)
                         .arg(droppedUnlogged_)
                         .arg(items_.size()));
            droppedUnlogged_ = 0;
            lastDropLog_.start();
        }
        schedule();
        return false;
    }
    items_.push_back({std::move(bytes), std::move(from), tag});
    schedule();
    return true;
}

void RemoteInput::schedule() {
    if (!items_.empty() && !turn_.isActive() && depth_ < MaxNesting) turn_.start();
}

void RemoteInput::runTurn() {
    // Counts turns nested through handlers that run events. At MaxNesting schedule() starts no
    // more; the call after the decrement resumes the work.
    ++depth_;
    QElapsedTimer turn;
    turn.start();
    for (int n = 0; n < perTurn_ && !items_.empty() && turn.elapsed() < MaxTurnMs; ++n) {
        // Taken off the queue before the handler runs, so a nested turn cannot handle it again.
        Item item = std::move(items_.front());
        items_.pop_front();
        // The rest may run inside a wait of this one.
        schedule();
        if (handler_) handler_(item);
    }
    --depth_;
    schedule();
}

void RemoteInput::runAll() {
    turn_.stop();
    while (!items_.empty())
        runTurn();
}

void LogBudget::write(const QString& line) {
    if (LogLevel() < level_) return;
    if (!second_.isValid() || second_.elapsed() >= 1000) {
        // The count of left out lines appears only when a later line opens a new second.
        if (leftOut_ > 0)
            WriteLog(QStringLiteral("(%1 more lines like the next were not logged)").arg(leftOut_));
        second_.start();
        used_ = 0;
        leftOut_ = 0;
    }
    if (used_ >= perSecond_) {
        ++leftOut_;
        return;
    }
    ++used_;
    WriteLog(line);
}
