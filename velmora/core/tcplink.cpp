// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/tcplink.h"

#include "common/win1252.h"
#include "common/writelog.h"

// Runs the client socket and turns its signals into the link's own. Received bytes are split into
// lines and queued for the event loop, and replies are written as one framed line. Two flags sort
// the endings: one marks a close of our own, which is not reported, the other an established
// connection, without which socket errors stay silent.
TcpLink::TcpLink(QObject* parent) : PlayerLink(parent) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        wasConnected_ = true;
        emit connected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        const bool ours = closing_;
        wasConnected_ = false;
        if (!ours) emit closedByPeer();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpLink::onError);
}

TcpLink::~TcpLink() {
    closing_ = true;
    socket_.abort();
}

void TcpLink::connectTo(const QString& address, quint16 port) {
    close();
    // Drops a partial line of the previous connection.
    lines_ = LineSplitter();
    socket_.connectToHost(address, port);
}

// closing_ stays set through every step, so signals raised on the way are not taken for the peer's
// doing. Pending data gets at most 200 ms to leave; abort() then frees the socket for the next
// connectTo().
void TcpLink::close() {
    if (socket_.state() == QAbstractSocket::UnconnectedState) return;
    closing_ = true;
    socket_.flush();
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.waitForDisconnected(200);
    socket_.abort();
    closing_ = false;
}

PlayerLink::SendStatus TcpLink::sendReply(const QString& reply) {
    if (!isConnected()) return SendStatus::Failed;
    const QByteArray frame = lineFrame(toWin1252(reply));
    if (socket_.write(frame) != frame.size()) return SendStatus::Failed;
    socket_.flush();
    return SendStatus::Sent;
}

void TcpLink::onReadyRead() {
    for (const QByteArray& line : lines_.feed(socket_.readAll())) {
        LogAt(1, fromWin1252(line));
        // Empty lines are logged but never become messages.
        if (!line.isEmpty()) queueMessage(fromWin1252(line));
    }
}

void TcpLink::onError(QAbstractSocket::SocketError error) {
    // A peer that closes is reported by disconnected(); failed attempts are
    // seen by the code that connects.
    if (error == QAbstractSocket::RemoteHostClosedError || closing_ || !wasConnected_) return;
    emit linkError(socket_.errorString());
}
