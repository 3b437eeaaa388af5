// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/web/webhttpserver.h"

#include "common/writelog.h"
#include "tavrel/web/webremoteserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

using Status = QHttpServerResponder::StatusCode;

// Milliseconds since the first call, which starts the static timer. The values are only good for
// differences, which is how WebSessions::login() uses them for its hold back.
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Filled by position in braces below, so the order of the members matters. An empty cookie means
// that no Set-Cookie header is sent.
struct Reply {
    Status status = Status::Ok;
    QByteArray type = "text/plain; charset=utf-8";
    QByteArray body;
    QByteArray cookie;
};

// Every answer: nothing cached, no framing by other sites, nothing loaded
// from anywhere but this server.
void send(QHttpServerResponder&& r, const Reply& reply) {
    // Status line, headers and body go out as they are written, so they have to stay in this
    // order.
    r.writeStatusLine(reply.status);
    r.writeHeader("Content-Type", reply.type);
    r.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    r.writeHeader("Cache-Control", "no-store");
    r.writeHeader("X-Content-Type-Options", "nosniff");
    r.writeHeader("X-Frame-Options", "DENY");
    r.writeHeader("Referrer-Policy", "no-referrer");
    r.writeHeader("Content-Security-Policy",
                  "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
    if (!reply.cookie.isEmpty()) r.writeHeader("Set-Cookie", reply.cookie);
    r.writeBody(reply.body);
}

// A name that is not in the resources becomes a 404 answer, not an empty page with status 200.
Reply resource(const QString& name, const QByteArray& type) {
    QFile f(QStringLiteral(":/web/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {Status::NotFound, "text/plain", "Not found", {}};
    return {Status::Ok, type, f.readAll(), {}};
}

Reply json(Status status, const QJsonObject& o, const QByteArray& cookie = {}) {
    return {status, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact), cookie};
}

} // namespace

// QTcpServer calls this for each new connection. A socket reaches the HTTP side only through
// addPendingConnection() at the end, so every early return keeps the peer away from it.
void WebListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    if (!owner_.allowedHosts().allows(peer)) {
        owner_.refuse(WebRemoteServer::Refusal::Host,
                      QStringLiteral("Web remote: connection from %1 refused (not in AllowedHosts)")
                          .arg(HostFilter::plain(peer).toString()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Runs before the HTTP side reads; a live connection is handed on with
    // its signals cut, this one too.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // The total is a property of the socket, 0 while unset, and is not reset between requests
        // on one connection. With 200 KiB waiting at the first signal and 60 KiB at the second it
        // reaches 260 KiB, over the limit of 256, and the second signal cuts the connection.
        const qint64 received =
            socket->property("webBytes").toLongLong() + socket->bytesAvailable();
        socket->setProperty("webBytes", received);
        if (received <= MaxRequestBytes) return;
        owner_.refuse(WebRemoteServer::Refusal::Host,
                      QStringLiteral("Web remote: %1 sent too much, cut off")
                          .arg(HostFilter::plain(socket->peerAddress()).toString()));
        socket->abort();
    });
    // Has to come after the connect above: Qt calls slots in the order they were connected, so the
    // count runs ahead of a reader added from here on.
    addPendingConnection(socket);
}

// Chooses by method and path. True means the request is taken care of, false lets the base class
// call missingHandler(), which answers 404. For an upgrade on /live true is returned without a
// reply, as the WebSocket handshake is the answer.
bool WebHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    const auto method = request.method();
    // The live connection: taken over by the WebSocket side, which checks
    // its session.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return path == QLatin1String("/live");
    if (method == QHttpServerRequest::Method::Post && path == QLatin1String("/login")) {
        login(request, socket);
        return true;
    }
    if (method == QHttpServerRequest::Method::Post && path == QLatin1String("/logout")) {
        // An absent or unknown cookie ends no session and is still answered with ok. Max-Age=0 in
        // the reply makes the browser drop its cookie.
        owner_.sessions().logout(WebSessions::tokenFromCookie(request.value("Cookie")));
        send(makeResponder(request, socket),
             json(Status::Ok, {{"ok", true}}, WebSessions::cookieFor("") + "; Max-Age=0"));
        return true;
    }
    if (method != QHttpServerRequest::Method::Get) return false;
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        send(makeResponder(request, socket), resource("index.html", "text/html; charset=utf-8"));
    else if (path == QLatin1String("/app.js"))
        send(makeResponder(request, socket),
             resource("app.js", "application/javascript; charset=utf-8"));
    else if (path == QLatin1String("/app.css"))
        send(makeResponder(request, socket), resource("app.css", "text/css; charset=utf-8"));
    else
        return false;
    return true;
}

void WebHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    send(makeResponder(request, socket), {Status::NotFound, "text/plain", "Not found", {}});
}

// The body is the code itself. A wrong one is answered alike for every
// reason (no code set, held back after failures).
void WebHttpServer::login(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString address = HostFilter::plain(request.remoteAddress()).toString();
    // Only the first 64 bytes count, which bounds what is decoded and compared.
    const QByteArray body = request.body().left(64);
    const auto token = owner_.sessions().login(QString::fromUtf8(body), address, monotonicMs());
    if (!token) {
        // The log line names the address but not the code that was tried.
        owner_.refuse(WebRemoteServer::Refusal::Login,
                      QStringLiteral("Web remote: wrong pass code from %1").arg(address));
        send(makeResponder(request, socket),
             json(Status::Forbidden, {{"ok", false}, {"error", "Wrong code"}}));
        return;
    }
    // find() is used without a check because login() has just stored this token and nothing runs
    // in between.
    const bool view = owner_.sessions().find(*token)->access == WebSessions::Access::View;
    LogAt(1, QStringLiteral("Web remote: %1 logged in%2").arg(address, view ? " to watch" : ""));
    send(makeResponder(request, socket),
         json(Status::Ok, {{"ok", true}, {"viewOnly", view}}, WebSessions::cookieFor(*token)));
}
