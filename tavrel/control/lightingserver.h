// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/framing.h"
#include "common/remoteinput.h"
#include "tavrel/control/hostfilter.h"
#include "tavrel/playback/devicelinks.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QTcpServer;
class QTcpSocket;

// The lighting program's link: a TCP server the lighting program connects
// to. Each lighting cue's text goes to the client as one CR LF line;
// with no client nothing is sent and the cue's wait for "done" ends at once.
//
// What the client sends is cut into CR LF lines (a line may come in pieces,
// several in one read); each line is an answer, matched without regard to
// case: "done..." ends the wait of a lighting cue (done()), "error..." tells
// the operator the text after "error" ("Check Lighting Cues", a notice);
// every answer is logged. Answers are handled from the event loop
// (RemoteInput), never inside the socket's own handler, so a wait that runs
// pending events sees them. The client going away ends the wait too. A line
// left without CR LF for UnfinishedLineMs counts as a line (a program that
// writes "done" alone).
//
// A client connecting or going tells the operator (a notice) and connectionChanged()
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
    // One answer line from the client (CR LF removed).
    void handleAnswer(const QByteArray& answer);
    // A longer answer line is dropped.
    static constexpr qsizetype MaxAnswer = 64 * 1024;
    // An unfinished line is taken as it is after this long without more bytes.
    static constexpr int UnfinishedLineMs = 200;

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
    void takeUnfinishedLine();
    QTcpSocket* connectedClient() const;

    QTcpServer* server_;
    quint16 port_;
    QHostAddress address_;
    QTcpSocket* client_ = nullptr;
    HostFilter allowedHosts_;
    RefusalLog refusals_;
    LineSplitter lines_{MaxAnswer};
    QTimer restTimer_;
    LogBudget peerLog_; // its lines, at most 20 a second
    RemoteInput input_{QStringLiteral("Tavrel Lighting"),
                       [this](const RemoteInput::Item& line) { handleAnswer(line.bytes); }};
};
