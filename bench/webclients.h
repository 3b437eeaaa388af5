// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Browsers of the web remote for benchmarks: Qt's own HTTP and WebSocket
// clients that log in and keep a live connection, as the page does.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>
#include <functional>
#include <memory>

inline bool webWaitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The session cookie ("tavrel_session=...") of a login, empty when refused.
inline QByteArray webLogin(quint16 port, const QByteArray& code) {
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/login").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    QNetworkReply* r = net.post(request, code);
    webWaitFor([r] { return r->isFinished(); }, 10000);
    const QByteArray cookie = r->rawHeader("Set-Cookie");
    r->deleteLater();
    return cookie.left(cookie.indexOf(';'));
}

// One browser's live connection; `received` sees each message.
struct WebBrowser {
    std::unique_ptr<QWebSocket> socket;
    bool hello = false;
    std::function<void(const QJsonObject&)> received;

    WebBrowser(quint16 port, const QByteArray& cookie) {
        socket = std::make_unique<QWebSocket>(QString("http://127.0.0.1:%1").arg(port));
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString& t) {
            const QJsonObject m = QJsonDocument::fromJson(t.toUtf8()).object();
            if (m.contains("hello")) hello = true;
            if (received) received(m);
        });
        QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/live").arg(port)));
        request.setRawHeader("Cookie", cookie);
        socket->open(request);
    }
    void send(const char* json) { socket->sendTextMessage(QString::fromLatin1(json)); }
};
