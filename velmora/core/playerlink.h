// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QQueue>
#include <QString>

// One transport between the player and its host. A link turns the bytes it
// receives into messages (one message = one or more commands joined by the
// record separator) and writes one reply in its own framing. Links know
// nothing of commands; they run on the main thread.
//
// A byte stream's link reads everything that has arrived, queues the whole
// messages and runs each from the event loop, never inside the socket's own
// read handler (which is not called again while it runs). So a message that
// arrives while an earlier one waits (for an open, the play delay, between
// joined commands, or behind a message box) runs inside that wait, in the
// order of arrival, as window messages would (up to a few deep; more wait
// their turn).
class PlayerLink : public QObject {
    Q_OBJECT
public:
    enum class SendStatus {
        Sent,     // written (and, on the bus, accepted with result 0)
        Failed,   // could not be written; nobody got it
        Rejected, // the bus receiver answered with a non-zero result
    };
    using QObject::QObject;
    virtual SendStatus sendReply(const QString& reply) = 0;

signals:
    void messageReceived(const QString& message);

protected:
    // Queues a message; messageReceived() comes for it from the event loop.
    void queueMessage(const QString& message);

private:
    // Messages running inside one another's waits at most.
    static constexpr int MaxNesting = 8;
    void scheduleRun();
    void runNext();

    QQueue<QString> pending_;
    int running_ = 0;
};
