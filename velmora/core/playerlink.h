#pragma once
#include <QObject>
#include <QString>

// One transport between the player and its host. A link turns the bytes it
// receives into messages (one message = one or more commands joined by the
// record separator) and writes one reply in its own framing. Links know
// nothing of commands; they run on the main thread.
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
};
