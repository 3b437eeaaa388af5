// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/web/webremoteserver.h"

#include "common/writelog.h"
#include "tavrel/web/webhttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace {

// Runs the live side of the web remote: start() opens the listener and the HTTP server, accept()
// turns the WebSocket of a logged-in browser into an entry of clients_, message() takes commands
// in, and a timer calls update() to send the state out. A command passes the session lookup, the
// parser and the access check before `execute` runs it. With `state` unset a browser is greeted
// with a default state, and with `execute` unset its commands are answered "Not ready".
constexpr int NotLoggedIn = 4001; // the close code that sends the page to its login

QString sendText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The page that opens the socket must come from this server: its Origin
// names the host the browser asked for.
bool sameOrigin(const QWebSocket& socket) {
    const QByteArray host = socket.request().rawHeader("Host");
    return !host.isEmpty() &&
           socket.origin() == QStringLiteral("http://") + QString::fromUtf8(host);
}

} // namespace

WebRemoteServer::WebRemoteServer() {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &WebRemoteServer::update);
}

WebRemoteServer::~WebRemoteServer() {
    // Has to happen here: the sockets are children of this object, and QObject deletes children
    // only after the members, clients_ among them, are gone.
    stop();
}

// A running server is stopped first, so a failed start leaves none running. config_ is set before
// listening because the listener reads the allowed hosts from it.
bool WebRemoteServer::start(const Config& config, QString* error) {
    stop();
    config_ = config;
    sessions_.setCodes(config.controlCode, config.viewCode);
    http_ = std::make_unique<WebHttpServer>(*this);
    auto* listener = new WebListener(*this);
    if (!listener->listen(config.address, config.port)) {
        if (error) *error = listener->errorString();
        delete listener;
        http_.reset();
        return false;
    }
    // Until now the listener had no owner, hence the delete above. From here http_ owns it, and
    // http_.reset() in stop() closes it too.
    listener->setParent(http_.get());
    http_->bind(listener);
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &WebRemoteServer::acceptWebSockets);
    timer_->start(std::max(config.updateMs, 10));
    // port() asks the listener, so with a configured port of 0 the log shows the one the system
    // chose.
    LogAt(1, QStringLiteral("Web remote: listening on port %1").arg(port()));
    return true;
}

// The sessions are kept: a start with the same codes finds the browsers still logged in.
void WebRemoteServer::stop() {
    timer_->stop();
    for (Client& c : clients_) {
        // Cut before abort(), which would otherwise emit disconnected and have drop() erase from
        // clients_ while this loop walks it.
        c.socket->disconnect(this);
        c.socket->abort();
        c.socket->deleteLater();
    }
    clients_.clear();
    http_.reset();
}

bool WebRemoteServer::running() const {
    return http_ != nullptr;
}

quint16 WebRemoteServer::port() const {
    if (!http_) return 0;
    const auto servers = http_->servers();
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

void WebRemoteServer::refuse(Refusal kind, const QString& line) {
    // The kind is the index, so refusals_ needs one entry for each value of Refusal. An empty text
    // means that nothing is logged this time.
    const QString text = refusals_[int(kind)].take(line);
    if (!text.isEmpty()) LogAt(1, text);
}

void WebRemoteServer::acceptWebSockets() {
    // Takes all that are waiting, as one signal may stand for several. release() gives up the
    // unique_ptr's ownership, and accept() makes this object the parent.
    while (http_ && http_->hasPendingWebSocketConnections())
        accept(http_->nextPendingWebSocketConnection().release());
}

void WebRemoteServer::accept(QWebSocket* socket) {
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(MaxWebCommandBytes);
    socket->setMaxAllowedIncomingFrameSize(MaxWebCommandBytes);
    const QString address = HostFilter::plain(socket->peerAddress()).toString();
    const QByteArray token = WebSessions::tokenFromCookie(socket->request().rawHeader("Cookie"));
    const auto session = sessions_.find(token);
    if (!session || !sameOrigin(*socket)) {
        // A page not logged in yet asks without a cookie: that is no refusal
        // worth a line.
        if (!token.isEmpty())
            refuse(Refusal::Session,
                   QStringLiteral("Web remote: live connection from %1 refused (%2)")
                       .arg(address, session ? "foreign page" : "unknown session"));
        socket->close(QWebSocketProtocol::CloseCode(NotLoggedIn), QStringLiteral("login"));
        socket->deleteLater();
        return;
    }
    Client c;
    c.socket = socket;
    c.token = token;
    c.address = address;
    c.viewOnly = session->access == WebSessions::Access::View;
    // Listed before the signals are connected, since message() ignores a socket it cannot find in
    // clients_.
    clients_.push_back(c);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { message(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket] { answer(socket, 0, QStringLiteral("Not a command")); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
    const WebState now = this->state ? this->state() : WebState();
    socket->sendTextMessage(QString::fromUtf8(QByteArray("{\"hello\":true,\"viewOnly\":") +
                                              (c.viewOnly ? "true" : "false") +
                                              ",\"state\":" + webStateJson(now) + '}'));
    // c was copied into the list, so the state goes to the list's entry. `current` stays false:
    // this state may differ from last_, and the next update() works out a difference for this
    // browser alone.
    clients_.back().sent = now;
}

// The pointer goes into a vector and holds only until clients_ changes.
WebRemoteServer::Client* WebRemoteServer::clientOf(QWebSocket* socket) {
    for (Client& c : clients_)
        if (c.socket == socket) return &c;
    return nullptr;
}

void WebRemoteServer::drop(QWebSocket* socket) {
    std::erase_if(clients_, [socket](const Client& c) { return c.socket == socket; });
    // Deleted later because this runs inside the socket's own signal.
    socket->deleteLater();
}

void WebRemoteServer::answer(QWebSocket* socket, qint64 id, const QString& error) {
    QJsonObject o{{"answer", id}, {"ok", error.isEmpty()}};
    if (!error.isEmpty()) o.insert("error", error);
    socket->sendTextMessage(sendText(o));
}

// Each message is checked against its session as it is now: a session that
// ended (the codes changed) closes the socket; a watcher fires nothing.
void WebRemoteServer::message(QWebSocket* socket, const QString& text) {
    Client* c = clientOf(socket);
    if (!c) return;
    const auto session = sessions_.find(c->token);
    if (!session) {
        refuse(Refusal::Session,
               QStringLiteral("Web remote: message from %1 without a session").arg(c->address));
        socket->close(QWebSocketProtocol::CloseCode(NotLoggedIn), QStringLiteral("login"));
        return;
    }
    const WebCommandParse p = parseWebCommand(text.toUtf8());
    if (!p.ok) {
        refuse(Refusal::Command, QStringLiteral("Web remote: %1 from %2").arg(p.error, c->address));
        answer(socket, 0, QStringLiteral("Not a command"));
        return;
    }
    // Checked after parsing, so that the log can name the command and the answer can carry its id.
    if (session->access != WebSessions::Access::Control) {
        refuse(Refusal::Command, QStringLiteral("Web remote: %1 from %2 refused (view only)")
                                     .arg(p.command.name(), c->address));
        answer(socket, p.command.id, QStringLiteral("This browser may only watch"));
        return;
    }
    // Copied because c points into clients_: if the command runs the event loop, a browser that
    // joins or leaves can move or erase the entry.
    const QString address = c->address;
    LogAt(1, QStringLiteral("Web remote: %1 from %2").arg(p.command.name(), address));
    const QString error = execute ? execute(p.command, address) : QStringLiteral("Not ready");
    // The command may have run the event loop: the socket may be gone.
    if (clientOf(socket)) answer(socket, p.command.id, error);
}

// The browsers that have the last state sent share one difference, worked
// out and written once; a browser that joined since gets its own.
void WebRemoteServer::update() {
    // With no browsers last_ goes stale, but a browser that joins later starts with `current`
    // false and is not compared with it.
    if (clients_.empty() || !state) return;
    WebState now = state();
    const auto message = [&](const WebState& before) {
        const QByteArray diff = webStateJson(now, &before);
        return diff == "{}" ? QString() : QString::fromUtf8("{\"state\":" + diff + '}');
    };
    const QString shared = message(last_);
    for (Client& c : clients_) {
        const QString text = c.current ? shared : message(c.sent);
        if (!text.isEmpty()) c.socket->sendTextMessage(text);
        // From here last_ stands for what this browser has, so its own copy is dropped.
        c.sent = {};
        c.current = true;
    }
    // Moved only after the loop, as message() still reads `now` there.
    last_ = std::move(now);
}
