// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

// The one path by which input from outside (OSC datagrams, MIDI messages,
// the lines of the video players and the lighting program) reaches the
// program: the read handler pushes what it read, whole, and returns; the
// items are carried out from the event loop, at most `perTurn` in a turn and
// none begun after MaxTurnMs, so keys and timers run between turns however
// fast the peer sends and however long each item takes.
//
// An item that waits (a lighting cue's "done", a player's "open") runs the
// event loop; the items behind it, and those that arrive meanwhile, are
// carried out inside that wait, in order, up to
// `MaxNesting` deep (deeper ones wait for the outer items to end). At most
// `capacity` items wait; more are dropped, counted, and logged at most once
// a second, so a flood keeps memory and the log bounded.
class RemoteInput : public QObject {
public:
    // What was read, and from whom when that matters (a datagram's sender,
    // or the link's own number for its peers in `tag`).
    struct Item {
        QByteArray bytes;
        QHostAddress from;
        int tag = 0;
    };
    using Handler = std::function<void(const Item&)>;
    static constexpr int MaxNesting = 4;
    static constexpr int MaxTurnMs = 4;

    RemoteInput(QString name, Handler handler, int capacity = 1024, int perTurn = 16,
                QObject* parent = nullptr);
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Keeps the item for a later turn; false when it was dropped.
    bool push(QByteArray bytes, QHostAddress from = {}, int tag = 0);
    // Everything waiting is forgotten (the link was closed).
    void clear() { items_.clear(); }
    std::size_t pending() const { return items_.size(); }
    long long dropped() const { return dropped_; }
    // Carries out what is waiting now, as the event loop would (tests).
    void runAll();

private:
    void runTurn();
    void schedule();

    QString name_;
    Handler handler_;
    int capacity_;
    int perTurn_;
    std::deque<Item> items_;
    QTimer turn_;
    int depth_ = 0;
    long long dropped_ = 0;
    long long droppedUnlogged_ = 0;
    QElapsedTimer lastDropLog_;
};

// A budget for log lines written per peer input: at most `perSecond` lines
// in a second; the rest are counted and told in one line when the next
// second's first line is written.
class LogBudget {
public:
    // Lines are written when the log level is at least `level`.
    explicit LogBudget(int perSecond = 20, int level = 1) : perSecond_(perSecond), level_(level) {}
    // Writes the line when the budget allows it.
    void write(const QString& line);

private:
    int perSecond_;
    int level_;
    QElapsedTimer second_;
    int used_ = 0;
    long long leftOut_ = 0;
};
