// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/framing.h"
#include "velmora/core/playerlink.h"

#include <QTcpSocket>

// The "Network" transport: the player is a TCP client in line mode. Every
// non-empty CR LF line is one message (Windows-1252); a reply is one line.
// Keep-alive is on with the system's timing. Closing it ourselves is not
// reported as closedByPeer().
class TcpLink : public PlayerLink {
    Q_OBJECT
public:
    explicit TcpLink(QObject* parent = nullptr);
    ~TcpLink() override;
    void connectTo(const QString& address, quint16 port);
    // Closes after writing what is pending.
    void close();
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    SendStatus sendReply(const QString& reply) override;

signals:
    void connected();
    void closedByPeer();
    // An error on an established connection (refused or failed attempts are
    // not reported here: the connecting code looks at the result itself).
    void linkError(const QString& message);

private:
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);

    QTcpSocket socket_;
    LineSplitter lines_;
    bool closing_ = false;
    bool wasConnected_ = false;
};
