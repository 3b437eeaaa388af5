#include "tavrel/control/lightingserver.h"

#include "common/dialogs.h"
#include "common/writelog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
const QString NetworkTitle = QStringLiteral("Network Communications");
}

LightingServer::LightingServer(quint16 port, QHostAddress address, QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), port_(port), address_(address) {
    connect(server_, &QTcpServer::newConnection, this, &LightingServer::onNewConnection);
    connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        LogAt(1, "Tavrel Lighting server error: " + server_->errorString());
        setDone();
    });
}

LightingServer::~LightingServer() {
    Closing = true;
}

bool LightingServer::start() {
    if (server_->isListening()) return true;
    if (!server_->listen(address_, port_)) {
        LogAt(1, "Tavrel Lighting server cannot listen on " + QString::number(port_) + ": " +
                     server_->errorString());
        setDone();
        return false;
    }
    LogAt(1, QStringLiteral("Waiting for Tavrel Lighting..."));
    return true;
}

bool LightingServer::isListening() const {
    return server_->isListening();
}

quint16 LightingServer::port() const {
    return server_->isListening() ? server_->serverPort() : port_;
}

QTcpSocket* LightingServer::firstClient() const {
    for (QObject* child : server_->children())
        if (auto* s = qobject_cast<QTcpSocket*>(child);
            s && s->state() == QAbstractSocket::ConnectedState)
            return s;
    return nullptr;
}

bool LightingServer::LightConnected() const {
    return firstClient() != nullptr;
}

void LightingServer::send(const QString& text) {
    QTcpSocket* client = firstClient();
    if (!client) {
        setDone();
        return;
    }
    client->write(text.toLatin1() + "\r\n");
    client->flush();
}

void LightingServer::setDone() {
    if (done) done();
}

void LightingServer::onNewConnection() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onReadyRead(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { onClientGone(client); });
        LogAt(1, "Tavrel Lighting connected from " + client->peerAddress().toString());
        emit connectionChanged(true);
        // The box waits for the operator; the event loop goes on meanwhile.
        QTimer::singleShot(0, this, [] {
            ShowMessage(NetworkTitle, QStringLiteral("Tavrel Lighting is Connected.     "),
                        DialogKind::Information, Ok);
        });
    }
}

void LightingServer::onClientGone(QTcpSocket* client) {
    client->deleteLater();
    client->setParent(nullptr); // no longer one of the server's clients
    if (LightConnected()) return;
    emit connectionChanged(false);
    if (Closing) return;
    LogAt(1, QStringLiteral("Tavrel Lighting disconnected"));
    QTimer::singleShot(20, this, [this] {
        if (Closing) return;
        start();
        ShowMessage(NetworkTitle, QStringLiteral("Tavrel Lighting is Disconnected!     "),
                    DialogKind::Error, Ok);
    });
}

void LightingServer::onReadyRead(QTcpSocket* client) {
    const QByteArray answer = client->readAll();
    if (answer.isEmpty()) return;
    QTimer::singleShot(0, this, [this, answer] { handleAnswer(answer); });
}

void LightingServer::handleAnswer(const QByteArray& answer) {
    const QString text = QString::fromLatin1(answer);
    if (text.startsWith(QLatin1String("done"))) setDone();
    LogAt(1, "From Tavrel Lighting: " + text);
    if (text.startsWith(QLatin1String("error")))
        ShowMessage(QStringLiteral("Check Lighting Cues"),
                    "Tavrel Lighting reports: " + text.mid(5), DialogKind::Error, Ok);
}
