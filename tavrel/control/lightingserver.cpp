// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/lightingserver.h"

#include "common/dialogs.h"
#include "common/writelog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Runs a TCP server that keeps one current client, sends it cue texts and reacts to the lines it
// sends back. New sockets pass the host filter and then become client_, the pointer the other
// methods compare against to ignore sockets no longer in use. Received bytes go through the line
// splitter into the input queue, which later calls handleAnswer(). The paths on which no answer
// can be expected (no client, a lost client, a server error) call setDone(), so that a waiting cue
// is not left hanging.
const QString NetworkTitle = QStringLiteral("Network Communications");

QString PeerText(const QTcpSocket* client) {
    return HostFilter::plain(client->peerAddress()).toString();
}
} // namespace

LightingServer::LightingServer(quint16 port, QHostAddress address, QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), port_(port), address_(address) {
    connect(server_, &QTcpServer::newConnection, this, &LightingServer::onNewConnection);
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(UnfinishedLineMs);
    connect(&restTimer_, &QTimer::timeout, this, &LightingServer::takeUnfinishedLine);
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

// While listening this is the port really bound, which differs from port_ when that is 0 and the
// system picks one.
quint16 LightingServer::port() const {
    return server_->isListening() ? server_->serverPort() : port_;
}

// client_ stays set until the socket reports disconnected, so the state is checked as well; a
// socket that is still closing counts as no client.
QTcpSocket* LightingServer::connectedClient() const {
    return client_ && client_->state() == QAbstractSocket::ConnectedState ? client_ : nullptr;
}

bool LightingServer::LightConnected() const {
    return connectedClient() != nullptr;
}

void LightingServer::send(const QString& text) {
    QTcpSocket* client = connectedClient();
    if (!client) {
        setDone();
        return;
    }
    client->write(text.toLatin1() + "\r\n");
    // Hands the bytes to the system now as far as it takes them, instead of waiting for the event
    // loop to come round.
    client->flush();
}

void LightingServer::setDone() {
    if (done) done();
}

void LightingServer::onNewConnection() {
    // Takes every connection that is waiting, not just one. The filter is asked only here, so a
    // later setAllowedHosts() does not affect a client already accepted.
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        if (allowedHosts_.allows(client->peerAddress()))
            accept(client);
        else
            refuse(client);
    }
}

void LightingServer::accept(QTcpSocket* client) {
    connect(client, &QTcpSocket::readyRead, this, [this, client] { onReadyRead(client); });
    connect(client, &QTcpSocket::disconnected, this, [this, client] { onClientGone(client); });
    // client_ names the new socket before the old one is dropped, and the old one's signals are
    // cut before abort(). Its end therefore never reaches onClientGone(), which would report a
    // lost link and end a cue's wait.
    if (QTcpSocket* old = std::exchange(client_, client)) {
        LogAt(1, "Tavrel Lighting: the connection from " + PeerText(client) +
                     " replaces the one from " + PeerText(old));
        old->disconnect(this);
        old->abort();
        old->deleteLater();
        return;
    }
    LogAt(1, "Tavrel Lighting connected from " + PeerText(client));
    lines_ = LineSplitter(MaxAnswer);
    restTimer_.stop();
    emit connectionChanged(true);
    ShowNotice(NetworkTitle, QStringLiteral("Tavrel Lighting is Connected.     "));
}

// Closed before anything is read from it.
void LightingServer::refuse(QTcpSocket* client) {
    const QString line = refusals_.take(
        QStringLiteral("Refused a connection to the Tavrel Lighting server (port %1) from %2: "
                       "not in AllowedHosts")
            .arg(server_->serverPort())
            .arg(PeerText(client)));
    if (!line.isEmpty()) LogAt(1, line);
    // No handlers were connected to this socket and client_ was not touched, so closing it leaves
    // the current link alone.
    client->abort();
    client->deleteLater();
}

void LightingServer::onClientGone(QTcpSocket* client) {
    if (client != client_) return;
    // Cleared before the signal and done() go out, so that code they call already sees
    // LightConnected() as false. The socket is deleted later because this runs inside its own
    // signal.
    client_ = nullptr;
    client->deleteLater();
    emit connectionChanged(false);
    // Nobody is left to answer a lighting cue's wait.
    setDone();
    if (Closing) return;
    LogAt(1, QStringLiteral("Tavrel Lighting disconnected"));
    // Put off so that the notice does not open inside the socket's handler. Closing is read again
    // because the shutdown may begin within the 20 ms; start() returns at once if the server still
    // listens.
    QTimer::singleShot(20, this, [this] {
        if (Closing) return;
        start();
        ShowNotice(NetworkTitle, QStringLiteral("Tavrel Lighting is Disconnected!     "),
                   DialogKind::Error);
    });
}

// The bytes are cut into lines at once; the lines are handled from the event
// loop, a few per turn (RemoteInput), never inside this handler.
void LightingServer::onReadyRead(QTcpSocket* client) {
    if (client != client_) return;
    for (const QByteArray& line : lines_.feed(client->readAll()))
        input_.push(line);
    // A lighting program that sends "done" with no line end is still heard,
    // once nothing more has come for a moment.
    if (lines_.buffered() > 0)
        restTimer_.start();
    else
        restTimer_.stop();
}

void LightingServer::takeUnfinishedLine() {
    const QByteArray rest = lines_.takeRest();
    if (!rest.isEmpty()) input_.push(rest);
}

void LightingServer::handleAnswer(const QByteArray& answer) {
    const QString text = QString::fromLatin1(answer).trimmed();
    if (text.isEmpty()) return;
    peerLog_.write("From Tavrel Lighting: " + text);
    // Only the beginning is compared, so "Done 12" ends the wait too. For "ERROR: no cue 7" the
    // notice shows what follows the first five characters, ": no cue 7".
    if (text.startsWith(QLatin1String("done"), Qt::CaseInsensitive)) setDone();
    if (text.startsWith(QLatin1String("error"), Qt::CaseInsensitive))
        ShowNotice(QStringLiteral("Check Lighting Cues"), "Tavrel Lighting reports: " + text.mid(5),
                   DialogKind::Error);
}
