// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/seriallink.h"

#include "common/delay.h"
#include "common/videoprotocol.h"
#include "common/win1252.h"
#include "common/writelog.h"

// Carries messages and replies over a serial port. Bytes that arrive go through the packet
// splitter, which keeps its state between reads, and each complete packet is decoded and put in
// the base class's queue, so commands run later from the event loop. Replies go the other way, cut
// to single bytes, framed and written at once. A port that is closed when a reply comes is opened
// again by the sending method itself.
SerialLink::SerialLink(QObject* parent) : PlayerLink(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
}

// Naming the same device again leaves an open port alone, so this can be called before each reply.
// A new device only closes the old one; the next open() or sendReply() opens it.
void SerialLink::setDevice(const QString& device) {
    if (device == device_) return;
    close();
    device_ = device;
}

std::optional<QString> SerialLink::open() {
    if (port_.isOpen()) return std::nullopt;
    port_.setPortName(device_);
    // A fresh splitter drops a half-received packet, which would otherwise be joined to the first
    // bytes of the new session.
    packets_ = PacketSplitter();
    if (!port_.open(QIODevice::ReadWrite)) return port_.errorString();
    port_.setBaudRate(VideoProtocol::SerialBaud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort sets DTR and RTS only on an open port, so these lines must stay after open().
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    return std::nullopt;
}

void SerialLink::close() {
    if (port_.isOpen()) port_.close();
}

// U+00E9 is sent as E9, but U+20AC as AC: the high byte is dropped, with no Windows-1252
// conversion as on the TCP link.
QByteArray SerialLink::replyBytes(const QString& reply) {
    QByteArray bytes;
    bytes.reserve(reply.size());
    for (const QChar c : reply)
        bytes += char(c.unicode() & 0xFF);
    return bytes;
}

PlayerLink::SendStatus SerialLink::sendReply(const QString& reply) {
    if (!port_.isOpen()) {
        close();
        Delay(0, 100);
        LogAt(1, QStringLiteral("Reconnect"));
        // open() returns an error text on failure, so a value here means that the port is still
        // closed.
        if (open()) return SendStatus::Failed;
    }
    const QByteArray frame = packetFrame(replyBytes(reply));
    if (port_.write(frame) != frame.size()) return SendStatus::Failed;
    port_.flush();
    return SendStatus::Sent;
}

void SerialLink::onReadyRead() {
    for (const QByteArray& packet : packets_.feed(port_.readAll())) {
        LogAt(1, "Data in: " + fromWin1252(packet));
        queueMessage(fromWin1252(packet));
    }
}
