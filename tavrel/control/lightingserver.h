// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/hostfilter.h"
#include "tavrel/playback/devicelinks.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

// The lighting program's link: a TCP server the lighting program connects
// to. Each lighting cue's text goes to the client as one CR LF line;
// with no client nothing is sent and the cue's wait for "done" ends at once.
//
// What the client sends is read as answers, one per arrival (line ends stay
// part of it): "done..." ends the wait of a lighting cue (done()), "error..."
// shows the operator the text after "error" ("Check Lighting Cues"); every
// answer is logged. Answers are handled from the event loop, never inside
// the socket's own handler, so a wait that runs pending events sees them.
//
// A client connecting or going tells the operator and connectionChanged()
// (the window's LightingOK button). A peer that AllowedHosts does not allow
// is closed before anything is read and logged; a second client replaces the
// first (a restarted lighting program gets back in), which is logged with
// both addresses and leaves the link up. Everything runs on the main thread.
class LightingServer : public QObject, public LightingLink {
    Q_OBJECT
public:
    LightingServer(quint16 port, QHostAddress address = QHostAddress::Any,
                   QObject* parent = nullptr);
    // Who may connect; anyone until set.
    void setAllowedHosts(const HostFilter& hosts) { allowedHosts_ = hosts; }
    ~LightingServer() override;

    // Starts listening; logs "Waiting for Tavrel Lighting..." when it does.
    bool start();
    bool isListening() const;
    quint16 port() const;

    // SendNetCmd(text, 2).
    void send(const QString& text) override;
    bool LightConnected() const;
    // One answer as it arrived from the client.
    void handleAnswer(const QByteArray& answer);

    // Called when a lighting cue may stop waiting ("done", no client, a
    // server error).
    std::function<void()> done;
    // Set by the shutdown: no listening again and no message after a
    // disconnect.
    bool Closing = false;

signals:
    void connectionChanged(bool connected);

private:
    void onNewConnection();
    void accept(QTcpSocket* client);
    void refuse(QTcpSocket* client);
    void onClientGone(QTcpSocket* client);
    void onReadyRead(QTcpSocket* client);
    void setDone();
    QTcpSocket* connectedClient() const;

    QTcpServer* server_;
    quint16 port_;
    QHostAddress address_;
    QTcpSocket* client_ = nullptr;
    HostFilter allowedHosts_;
    RefusalLog refusals_;
};
