// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

class QUdpSocket;

// The program's end of the New Session Manager protocol (OSC over UDP, the
// messages encoded and decoded by liblo). With NSM_URL set, the program
// announces itself at start and waits for the server's "open", which names
// the folder that holds its files in this session (instancePath(), the
// client id for its JACK client); "save" runs the save handler and is
// answered with its result; the server's quit is SIGTERM, which closes the
// program as Exit does. Only datagrams from the server's own port are read.
class NsmClient : public QObject {
public:
    // url: "osc.udp://host:port/". valid() is false when it is not one.
    explicit NsmClient(const QString& url, QObject* parent = nullptr);
    ~NsmClient() override;
    bool valid() const { return socket_ != nullptr; }
    QString error() const { return error_; }

    // Sends the announce; then runs the event loop until "open" comes (at
    // most limitMs). False, with error(), when nothing or a refusal came.
    bool announceAndWaitForOpen(const QString& executable, int pid, int limitMs);
    QString instancePath() const { return path_; }
    QString displayName() const { return displayName_; }
    QString clientId() const { return clientId_; }
    QString serverName() const { return serverName_; }

    // Answers the open once the files are opened (or why not).
    void replyOpen(bool ok, const QString& message);
    // Called on "save"; returns false with a message when it failed.
    std::function<bool(QString* message)> onSave;

private:
    void readPending();
    void handle(const QString& address, const QStringList& args);
    void send(const QByteArray& datagram);

    QUdpSocket* socket_ = nullptr;
    QHostAddress server_;
    quint16 serverPort_ = 0;
    QString error_, path_, displayName_, clientId_, serverName_;
    bool opened_ = false, refused_ = false;
};
