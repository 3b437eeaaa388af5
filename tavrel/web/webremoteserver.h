// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/hostfilter.h"
#include "tavrel/web/webcommand.h"
#include "tavrel/web/websessions.h"
#include "tavrel/web/webstate.h"

#include <QHostAddress>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWebSocket;
class WebHttpServer;

// The web remote's server: the page, its script and style (built into the
// program), the login, and one WebSocket per browser that carries the state
// out (what changed, at most once per update interval) and the commands in.
// Peers outside AllowedHosts are cut off before anything is read; a
// WebSocket needs the session cookie of a login and a page of this server as
// its origin; every message is checked against its session again.
class WebRemoteServer : public QObject {
public:
    struct Config {
        quint16 port = 0;
        QHostAddress address = QHostAddress::Any;
        QString controlCode, viewCode;
        HostFilter allowedHosts;
        int updateMs = 100;
    };
    // What the program gives: its state, and the command run (an empty answer
    // when done, else the refusal the page shows). `address` is the peer's.
    std::function<WebState()> state;
    std::function<QString(const WebCommand& command, const QString& address)> execute;

    WebRemoteServer();
    ~WebRemoteServer() override;

    // Listens; false with the reason when the port cannot be had.
    bool start(const Config& config, QString* error = nullptr);
    void stop();
    bool running() const;
    quint16 port() const;
    int clientCount() const { return int(clients_.size()); }
    // Sends each browser what changed since it was last told.
    void update();

    // Used by the HTTP side.
    WebSessions& sessions() { return sessions_; }
    const HostFilter& allowedHosts() const { return config_.allowedHosts; }
    // A refusal for the log; each kind is held back on its own when it floods.
    enum class Refusal { Host, Login, Session, Command };
    void refuse(Refusal kind, const QString& line);

private:
    struct Client {
        QWebSocket* socket = nullptr;
        QByteArray token;
        QString address;
        bool viewOnly = true;
        WebState sent;        // the state as the browser has it, unless `current`
        bool current = false; // it has `last_`
    };
    void acceptWebSockets();
    void accept(QWebSocket* socket);
    void message(QWebSocket* socket, const QString& text);
    void answer(QWebSocket* socket, qint64 id, const QString& error);
    void drop(QWebSocket* socket);
    Client* clientOf(QWebSocket* socket);

    Config config_;
    WebSessions sessions_;
    RefusalLog refusals_[4];
    std::unique_ptr<WebHttpServer> http_;
    QTimer* timer_ = nullptr;
    std::vector<Client> clients_;
    WebState last_; // the state the last update sent
};
