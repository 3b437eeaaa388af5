// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/localbus.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>

// Waits for a condition while running events, up to a generous limit.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000);

// The host's side of the player's three links, for tests and benchmarks: a
// TCP server on loopback in line mode, a serial line through a socat pty pair,
// and a window "TTavrelForm" on the local bus. It records what the player
// sends and sends what a test asks for, framed as the host frames it.
class TestHost : public QObject {
    Q_OBJECT
public:
    explicit TestHost(QObject* parent = nullptr);
    ~TestHost() override;

    // TCP: the host listens, the player connects.
    bool listenTcp(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 tcpPort() const { return port_; }
    // Closes the listener and every connection.
    void closeTcp();
    bool waitForClient(int limitMs = 10000);
    bool hasClient() const { return client_ != nullptr; }
    int connectionsAccepted() const { return accepted_; }
    void sendLine(const QByteArray& text); // text CR LF
    void sendRawTcp(const QByteArray& bytes);
    // The next line the player sent (CR LF removed), or nothing in the limit.
    std::optional<QByteArray> nextLine(int limitMs = 10000);
    QList<QByteArray> lines; // lines received and not yet taken

    // Serial: a socat pty pair; the player opens playerDevice().
    bool startSerialPair();
    QString playerDevice() const { return ptys_.value(0); }
    QString hostDevice() const { return ptys_.value(1); }
    bool openHostSerial();
    void sendPacket(const QByteArray& text); // STX text ETX
    void sendRawSerial(const QByteArray& bytes);
    std::optional<QByteArray> nextPacket(int limitMs = 10000);
    QList<QByteArray> packets;

    // Local bus: the host window; blocks sent to it are recorded raw.
    bool listenBus(const QString& caption = QStringLiteral("Tavrel"));
    void closeBus() { bus_.close(); }
    QString busName() const { return bus_.name(); }
    // Sends a message as the host does: NUL-terminated single-byte text, tag 0.
    LocalBus::SendResult sendBus(const QString& playerName, const QByteArray& text,
                                 quint32 tag = 0);
    std::optional<QByteArray> nextBusPayload(int limitMs = 10000);
    QList<QByteArray> busPayloads;
    qint32 busResult = 0; // what the host's handler answers

private:
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QByteArray tcpBuffer_;
    quint16 port_ = 0;
    int accepted_ = 0;
    QProcess socat_;
    QStringList ptys_;
    QSerialPort serial_;
    QByteArray serialBuffer_;
    LocalBusServer bus_;
};

// A QCoreApplication for the test program (created once).
void EnsureCoreApp();
