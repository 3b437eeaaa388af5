// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAbstractHttpServer>
#include <QTcpServer>

class HostFilter;
class WebRemoteServer;

// The TCP listener of the web remote: a peer outside AllowedHosts is cut
// off before a byte of it is read, and a connection that sends more than a
// page's requests could hold before it becomes a live connection is cut
// off too (the HTTP side keeps a whole request in memory).
class WebListener : public QTcpServer {
public:
    static constexpr qint64 MaxRequestBytes = 256 * 1024;

    explicit WebListener(WebRemoteServer& owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    WebRemoteServer& owner_;
};

// The HTTP side: the page and its files from the program's resources, the
// login (POST /login, the code as the body) and the logout. WebSocket
// upgrades are taken by QAbstractHttpServer itself.
class WebHttpServer : public QAbstractHttpServer {
public:
    explicit WebHttpServer(WebRemoteServer& owner) : owner_(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void login(const QHttpServerRequest& request, QTcpSocket* socket);
    WebRemoteServer& owner_;
};
