// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/framing.h"
#include "velmora/core/playerlink.h"

#include <QSerialPort>

// The serial transport: 38400 baud, 8N1, no flow control, DTR and RTS off.
// Messages and replies are STX text ETX; NUL bytes received are discarded.
// Before a reply is written on a port that is not open, the port is closed,
// opened again after 100 ms ("Reconnect") and then written.
class SerialLink : public PlayerLink {
    Q_OBJECT
public:
    explicit SerialLink(QObject* parent = nullptr);
    // Sets the device (the port closes when it changes).
    void setDevice(const QString& device);
    QString device() const { return device_; }
    // Opens the port; returns the error text, or nothing on success.
    std::optional<QString> open();
    void close();
    bool isOpen() const { return port_.isOpen(); }
    SendStatus sendReply(const QString& reply) override;

    // The bytes of a reply text: the low 8 bits of every character.
    static QByteArray replyBytes(const QString& reply);

private:
    void onReadyRead();

    QSerialPort port_;
    QString device_;
    PacketSplitter packets_;
};
