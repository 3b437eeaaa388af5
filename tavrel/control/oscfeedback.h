// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/oscaddress.h"
#include "tavrel/control/osccuetext.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <vector>

class RemoteTarget;

// What the show tells OSC peers: the selected and the next cue when they
// change, each cue's start and end, and the state when asked. It goes to the
// last sender (its host, at the reply port, when one is set) and to every
// subscriber, each of which asked for it ("/tavrel/subscribe") for a time.
// The show is looked at every PollMs while anyone listens.
class OscFeedback : public QObject {
public:
    static constexpr int MaxSubscribers = 16;
    static constexpr int DefaultSeconds = 60;
    static constexpr int MaxSeconds = 3600;
    static constexpr int PollMs = 100;
    static constexpr int MaxStateCues = 64;

    using Send = std::function<void(const QHostAddress& host, int port, const QByteArray& bytes)>;
    OscFeedback(RemoteTarget& target, Send send);

    void setReplyPort(int port);
    void setLastSender(const QHostAddress& host);
    void clear();

    OscOutcome subscribe(const QHostAddress& host, int port, int seconds);
    OscOutcome unsubscribe(const QHostAddress& host, int port);
    std::size_t subscriberCount() const { return subscribers_.size(); }

    // A cue started: "/tavrel/cue/N/started" now (its end comes from the poll).
    void cueStarted(int row);
    // Looks at the show now: what changed since the last look is told.
    void poll();
    // The answer to "/tavrel/state": a bundle of "/tavrel/state" (selected,
    // next, how many play) and one "/tavrel/state/playing" per playing cue.
    QByteArray state() const;
    // Bytes to every destination.
    void tell(const QByteArray& bytes);

private:
    struct Subscriber {
        QHostAddress host;
        int port = 0;
        qint64 until = 0; // on `clock_`, ms
    };
    struct Seen {
        int selected = -2;
        int next = -2;
        std::set<int> playing;
    };
    QByteArray cueMessage(const QByteArray& address, int row) const;
    void sendAll(const std::vector<QByteArray>& packets);
    Seen look() const;
    void tellChanges();
    bool listening() const;
    void updateTimer();
    void expire();

    RemoteTarget& target_;
    Send send_;
    int replyPort_ = 0;
    QHostAddress lastSender_;
    std::vector<Subscriber> subscribers_;
    Seen seen_;
    QElapsedTimer clock_;
    QTimer timer_;
};
