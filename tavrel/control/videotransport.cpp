// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/videotransport.h"

#include "common/delay.h"
#include "common/dialogs.h"
#include "common/videoprotocol.h"
#include "common/win1252.h"
#include "common/writelog.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Carries commands to the video players and their replies back, over the local bus, a serial port
// or TCP. Each player has a Server that listens and holds at most one client; a newer connection
// takes the place of the older one. Incoming bytes are cut into replies, and queueReply puts them
// in one queue marked with their player, whichever link they came by. Outgoing text goes by the
// configured port: "NET" means the TCP client, "COM" the serial slave, and other main ports the
// bus. The last prepared "open" and "goto" are kept for a main player that has to be started
// again.
const QString NetworkTitle = QStringLiteral("Network Communications");
const QString SettingsTitle = QStringLiteral("Network Settings problem");

// The player's name in the log: "From Master: ", "From Net 2: ".
QString LogName(VideoTransport::Player player) {
    switch (player) {
    case VideoTransport::Player::Main:
        return QStringLiteral("Master");
    case VideoTransport::Player::Slave:
        return QStringLiteral("Slave");
    default:
        return QStringLiteral("Net %1").arg(int(player) - int(VideoTransport::Player::Net1) + 1);
    }
}

// The server's name in the log: "Main Server error: ".
QString ServerName(VideoTransport::Player player) {
    return player == VideoTransport::Player::Main ? QStringLiteral("Main") : LogName(player);
}

// A peer's address as the log shows it (IPv4 peers of a dual-stack server
// in their IPv4 form).
QString PeerText(const QTcpSocket* client) {
    return HostFilter::plain(client->peerAddress()).toString();
}

QString LocalAddress() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    return QHostAddress(QHostAddress::LocalHost).toString();
}

} // namespace

// The listening side of one player together with its current connection.
struct VideoTransport::Server {
    Player player;
    // The port asked for; the port really in use comes from tcp once it listens.
    quint16 port = 0;
    QTcpServer tcp;
    // Null while nobody is connected. The socket has no Qt parent, so this class must delete it.
    QTcpSocket* client = nullptr;
    // Holds an unfinished line between reads, so it is replaced with every new client.
    ReplyLines lines;
    RefusalLog refusals;
};

VideoTransport::VideoTransport(const Config& config, QObject* parent)
    : QObject(parent), config_(config) {
    // Upper case again here, so that the port tests also work for a Config not made by
    // VideoPlayers.
    config_.VideoPort = config_.VideoPort.toUpper();
    config_.SlavePort = config_.SlavePort.toUpper();
    for (int i = 0; i < int(servers_.size()); ++i) {
        auto s = std::make_unique<Server>();
        s->player = Player(i);
        // With NetPort 7000 and NetVideo 7100 the main player gets 7000, the slave 7001, Net1 7100
        // and Net2 7101.
        s->port = quint16(i == 0   ? config_.NetPort
                          : i == 1 ? config_.NetPort + 1
                                   : config_.NetVideo + i - int(Player::Net1));
        // The lambdas hold the Server itself, whose address stays the same when the pointer moves
        // into servers_.
        Server& ref = *s;
        connect(&s->tcp, &QTcpServer::newConnection, this, [this, &ref] { onNewConnection(ref); });
        connect(&s->tcp, &QTcpServer::acceptError, this, [this, &ref] { onServerError(ref); });
        servers_[i] = std::move(s);
    }
    // What arrives on the bus is taken as coming from the main player. Blocks that hold no reply
    // text are ignored.
    bus_.setHandler([this](const LocalBus::Block& block) -> qint32 {
        if (const std::optional<QByteArray> text = BusReplyText(block.tag, block.payload)) {
            peerLog_.write("IN: " + fromWin1252(*text));
            queueReply(Player::Main, *text);
        }
        return 0;
    });
    // One read may complete several packets or none, so packets_ keeps the rest for the next read.
    connect(&serial_, &QSerialPort::readyRead, this, [this] {
        for (const QByteArray& packet : packets_.feed(serial_.readAll())) {
            peerLog_.write("S_IN: " + fromWin1252(packet));
            queueReply(Player::Slave, packet);
        }
    });
    // Not started here: the first "ping" of the main player starts it, so a player that has not
    // pinged yet raises no alarm. After that, 45 s without a ping set it off.
    watchdog_.setSingleShot(true);
    watchdog_.setInterval(45000);
    connect(&watchdog_, &QTimer::timeout, this, &VideoTransport::onWatchdog);
}

VideoTransport::~VideoTransport() {
    // Set first, so a handler that still runs neither listens again nor shows a notice.
    Closing = true;
    for (auto& s : servers_) {
        s->tcp.close();
        if (QTcpSocket* c = std::exchange(s->client, nullptr)) {
            // Signals are cut before the abort, which would otherwise call onClientGone during
            // destruction.
            c->disconnect(this);
            c->abort();
            delete c;
        }
    }
}

VideoTransport::Server& VideoTransport::server(Player player) const {
    return *servers_[int(player)];
}

// The main and slave servers run only when their port is "NET"; the four network servers are
// always tried. Returns true when every server tried is listening.
bool VideoTransport::startServers() {
    LogAt(1, QStringLiteral(" I am \"%1\" IP: %2").arg(QHostInfo::localHostName(), LocalAddress()));
    bool local = true;
    if (config_.VideoPort == QLatin1String("NET")) {
        local = listen(server(Player::Main));
        if (local) LogAt(1, QStringLiteral("Main Waiting for clients..."));
    }
    if (config_.SlavePort == QLatin1String("NET")) {
        const bool slave = listen(server(Player::Slave));
        if (slave) LogAt(1, QStringLiteral("Slave Waiting for clients..."));
        local = local && slave;
    }
    if (!local)
        ShowMessage(SettingsTitle,
                    QStringLiteral("There is a conflict in local network communication addresses."),
                    DialogKind::Error, Ok);
    bool remote = true;
    for (int n = 1; n <= 4; ++n) {
        // listen stands on the left of && so that the remaining servers are still tried after one
        // has failed.
        remote = listen(server(NetPlayer(n))) && remote;
        QCoreApplication::processEvents();
    }
    if (!remote)
        ShowMessage(
            SettingsTitle,
            QStringLiteral("There is a conflict in remote video network communication addresses."),
            DialogKind::Error, Ok);
    return local && remote;
}

bool VideoTransport::listen(Server& s) {
    // Already listening counts as success, so the paths that listen again may call this at any
    // time.
    if (s.tcp.isListening()) return true;
    if (s.tcp.listen(config_.ListenAddress, s.port)) return true;
    LogAt(1, QStringLiteral("%1 Server error: %2").arg(ServerName(s.player), s.tcp.errorString()));
    return false;
}

bool VideoTransport::listenBus(const QString& caption) {
    return bus_.listen(QLatin1String(VideoProtocol::HostClass), caption);
}

void VideoTransport::onNewConnection(Server& s) {
    // One signal may stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* client = s.tcp.nextPendingConnection()) {
        // Qt makes the socket a child of the server; it is detached because this class decides
        // when it is deleted.
        client->setParent(nullptr);
        // Checked before any signal is connected, so a refused host's data reaches no handler.
        if (!config_.AllowedHosts.allows(client->peerAddress())) {
            refuse(s, client);
            continue;
        }
        // Lets the system notice in time a peer that vanished without closing.
        client->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(client, &QTcpSocket::readyRead, this,
                [this, &s, client] { onReadyRead(s, client); });
        connect(client, &QTcpSocket::disconnected, this,
                [this, &s, client] { onClientGone(s, client); });
        // The link was up already, so no connectionChanged and no notice follow.
        if (s.client) {
            replaceClient(s, client);
            continue;
        }
        s.client = client;
        s.lines = ReplyLines();
        LogAt(1, QStringLiteral("%1 connected from %2").arg(LogName(s.player), PeerText(client)));
        // The flag is set before the signal, so receivers that ask MainLinked or SlaveLinked get
        // the new state.
        setLinked(s.player, true);
        emit connectionChanged(s.player, true);
        if (s.player == Player::Main)
            ShowNotice(NetworkTitle, QStringLiteral("Main Video player is Connected.     "));
        else if (s.player == Player::Slave)
            ShowNotice(NetworkTitle, QStringLiteral("Slave Video player is Connected.     "));
    }
}

// Closed before anything is read from it.
void VideoTransport::refuse(Server& s, QTcpSocket* client) {
    const QString line = s.refusals.take(
        QStringLiteral("Refused a connection to the %1 server (port %2) from %3: not in "
                       "AllowedHosts")
            .arg(ServerName(s.player))
            .arg(s.tcp.serverPort())
            .arg(PeerText(client)));
    // An empty text means there is nothing to log for this refusal.
    if (!line.isEmpty()) LogAt(1, line);
    client->abort();
    // Deleted later rather than at once, because this runs inside the server's own signal.
    client->deleteLater();
}

// The newcomer takes the link over; the player stays connected.
void VideoTransport::replaceClient(Server& s, QTcpSocket* client) {
    LogAt(1, QStringLiteral("%1: the connection from %2 replaces the one from %3")
                 .arg(LogName(s.player), PeerText(client), PeerText(s.client)));
    // Must come before the assignment: dropClient takes whatever s.client holds, which would then
    // be the newcomer.
    dropClient(s);
    s.client = client;
    s.lines = ReplyLines();
}

void VideoTransport::dropClient(Server& s) {
    QTcpSocket* old = std::exchange(s.client, nullptr);
    if (!old) return;
    // Without this the abort would report a disconnect for a link that is only being handed over.
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void VideoTransport::onClientGone(Server& s, QTcpSocket* client) {
    // A socket that has been replaced no longer speaks for the player.
    if (client != s.client) return;
    s.client = nullptr;
    client->deleteLater();
    LogAt(1, QStringLiteral("%1 disconnected").arg(LogName(s.player)));
    setLinked(s.player, false);
    emit connectionChanged(s.player, false);
    // Network players end here: their loss is logged and signalled, but no notice is shown.
    if (Closing || int(s.player) >= int(Player::Net1)) return;
    Delay(0, 20);
    // Asked again because the program may have begun to close during the wait.
    if (Closing) return;
    listen(s);
    ShowNotice(NetworkTitle,
               s.player == Player::Main
                   ? QStringLiteral("Main Video player is Disconnected!     ")
                   : QStringLiteral("Slave Video player is Disconnected!     "),
               DialogKind::Error);
}

void VideoTransport::onServerError(Server& s) {
    LogAt(1, QStringLiteral("%1 Server error: %2").arg(ServerName(s.player), s.tcp.errorString()));
    // Closed first, since listen returns at once for a server that still counts as listening.
    s.tcp.close();
    setLinked(s.player, false);
    Delay(0, 20);
    if (!Closing) listen(s);
}

void VideoTransport::onReadyRead(Server& s, QTcpSocket* client) {
    if (client != s.client) return;
    // A read may end in the middle of a line; the lines object keeps that part until the rest
    // arrives.
    for (const QByteArray& line : s.lines.feed(client->readAll())) {
        queueReply(s.player, line);
        peerLog_.write(QStringLiteral("From %1: %2").arg(LogName(s.player), fromWin1252(line)));
    }
}

void VideoTransport::queueReply(Player player, const QByteArray& text) {
    // Restarted on arrival rather than when the queue is handled, so slow handling does not look
    // like a silent player.
    if (player == Player::Main && text == "ping") watchdog_.start();
    replies_.push(text, {}, int(player));
}

// Network players have no flag; NetConnected looks at their socket instead.
void VideoTransport::setLinked(Player player, bool linked) {
    if (player == Player::Main) mainLinked_ = linked;
    if (player == Player::Slave) slaveLinked_ = linked;
}

// A socket that is still held but already closing counts as not connected, so nothing is written
// to it.
QTcpSocket* VideoTransport::connectedClient(const Server& s) const {
    return s.client && s.client->state() == QAbstractSocket::ConnectedState ? s.client : nullptr;
}

bool VideoTransport::MainConnected() const {
    return connectedClient(server(Player::Main)) != nullptr;
}

bool VideoTransport::SlaveConnected() const {
    return connectedClient(server(Player::Slave)) != nullptr;
}

int VideoTransport::NetConnected(int n) const {
    // Numbers outside 1 to 4 give 0 rather than reaching past the servers.
    if (n < 1 || n > 4) return 0;
    return connectedClient(server(NetPlayer(n))) ? 1 : 0;
}

bool VideoTransport::isConnected(Player player) const {
    return connectedClient(server(player)) != nullptr;
}

bool VideoTransport::isListening(Player player) const {
    return server(player).tcp.isListening();
}

quint16 VideoTransport::port(Player player) const {
    const Server& s = server(player);
    // The two differ when port 0 was asked for and the system chose one.
    return s.tcp.isListening() ? s.tcp.serverPort() : s.port;
}

void VideoTransport::SendHostMsg(const QString& msg) {
    // Remembered before sending, so the cue is kept for a restarted player even when this send
    // does not get through.
    rememberPrepared(msg);
    if (config_.VideoPort == QLatin1String("NET")) {
        SendNetCmd(msg, 0);
        return;
    }
    writeBus(toWin1252(msg));
}

// Keeps what a restarted main player must be told. An "open" or "xopen" starts the list afresh,
// and a later "goto" replaces the one before: open A, goto 50, goto 80 leaves open A, goto 80. An
// exact "stop", "allstop" or "close" empties it; other texts, such as "play", leave it alone.
void VideoTransport::rememberPrepared(const QString& msg) {
    if (msg.startsWith(QLatin1String("open")) || msg.startsWith(QLatin1String("xopen")))
        prepared_ = {msg};
    else if (msg.startsWith(QLatin1String("goto")) && !prepared_.isEmpty())
        prepared_ = {prepared_.first(), msg};
    else if (msg == QLatin1String("stop") || msg == QLatin1String("allstop") ||
             msg == QLatin1String("close"))
        prepared_.clear();
}

void VideoTransport::writeBus(const QByteArray& text) {
    // Looks for the window if none is known. When there is none the text is dropped, and
    // GetVHandle has already told the operator.
    if (vHandle_.isEmpty() && !GetVHandle()) return;
    LogAt(1, "WSend: " + fromWin1252(text));
    const LocalBus::SendResult r = LocalBus::send(vHandle_, 0, bus_.name(), HostBusText(text));
    if (!r.delivered) {
        // The window is gone: look it up again on the next send.
        LogAt(1, QStringLiteral("Video Player did not take: ") + fromWin1252(text));
        vHandle_.clear();
    }
    Delay(0, 15);
}

// Goes to the slave whatever SlaveCue says. Without a serial or network slave it does nothing.
void VideoTransport::SendSlaveMsg(const QString& msg) {
    if (config_.SlavePort.startsWith(QLatin1String("COM"))) {
        writeSlave(toWin1252(msg), QStringLiteral("SlaveA retry"));
        Delay(0, 15);
    } else if (config_.SlavePort == QLatin1String("NET")) {
        SendNetCmd(msg, 1);
    }
}

void VideoTransport::SendMsg(const QString& msg) {
    if (!SlaveCue) {
        SendHostMsg(msg); // its bus send ends with the wait already
        return;
    }
    if (config_.SlavePort.startsWith(QLatin1String("COM"))) {
        writeSlave(toWin1252(msg), QStringLiteral("Slave retry"));
    } else if (config_.SlavePort == QLatin1String("NET")) {
        SendNetCmd(msg, 1);
    } else {
        // No slave is set up, so there is nothing to send and no wait.
        return;
    }
    Delay(0, 15);
}

// Writes one framed text. A closed port is opened again once, without a notice, and the text is
// lost if that fails. True means that the port took the whole frame, not that the slave has read
// it.
bool VideoTransport::writeSlave(const QByteArray& text, const QString& retryLog) {
    if (!serial_.isOpen()) {
        closeSlavePort();
        Delay(0, 100);
        if (!openSlavePort(false)) return false;
        LogAt(1, retryLog);
    }
    const QByteArray frame = packetFrame(text);
    const bool written = serial_.write(frame) == frame.size();
    serial_.flush();
    return written;
}

bool VideoTransport::openSlavePort(bool tellOperator) {
    if (serial_.isOpen()) return true;
    serial_.setPortName(config_.SlaveDevice);
    // Drops a half-received packet from an earlier session, which would spoil the first new one.
    packets_ = ReplyPackets();
    if (!serial_.open(QIODevice::ReadWrite)) {
        LogAt(1,
              QStringLiteral("Slave port %1: %2").arg(config_.SlaveDevice, serial_.errorString()));
        if (tellOperator)
            ShowNotice(QStringLiteral("Unable to Connect"),
                       QStringLiteral("Slave computer not connected!"), DialogKind::Error);
        return false;
    }
    serial_.setBaudRate(VideoProtocol::SerialBaud);
    serial_.setDataBits(QSerialPort::Data8);
    serial_.setParity(QSerialPort::NoParity);
    serial_.setStopBits(QSerialPort::OneStop);
    serial_.setFlowControl(QSerialPort::NoFlowControl);
    // These two lines can be set only while the port is open, so they follow open().
    serial_.setDataTerminalReady(false);
    serial_.setRequestToSend(false);
    // For a serial slave, linked means that the port is open; it does not show that a player
    // answers.
    slaveLinked_ = true;
    return true;
}

void VideoTransport::closeSlavePort() {
    if (serial_.isOpen()) serial_.close();
    // The flag of a network slave follows its socket and is left alone.
    if (config_.SlavePort.startsWith(QLatin1String("COM"))) slaveLinked_ = false;
}

// Connection 0 is the main player and 1 the slave. Without a connected client the text is dropped.
// Pending events run before this returns, so other handlers may have changed state by then.
void VideoTransport::SendNetCmd(const QString& netcmd, int connection) {
    if (connection != 0 && connection != 1) return;
    if (QTcpSocket* client =
            connectedClient(server(connection == 0 ? Player::Main : Player::Slave))) {
        LogAt(1, QStringLiteral("Send: ") + netcmd);
        client->write(lineFrame(toWin1252(netcmd)));
    }
    QCoreApplication::processEvents();
}

// Mask 5 (bits 0 and 2) reaches players 1 and 3. Players that are not connected are skipped, with
// no error to the caller.
void VideoTransport::SendNetVideo(const QString& netcmd, int mask) {
    LogAt(1, QStringLiteral("Send %1 to %2").arg(netcmd).arg(mask));
    const QByteArray line = lineFrame(toWin1252(netcmd));
    for (int n = 1; n <= 4; ++n)
        if (mask & (1 << (n - 1)))
            if (QTcpSocket* client = connectedClient(server(NetPlayer(n)))) client->write(line);
}

// Looks the main player up by its caption. If that window does not answer, another window of the
// player class is accepted, but only when no slave is configured, since it could be the slave's.
// On failure vHandle_ is left empty, so the next send searches again.
bool VideoTransport::GetVHandle() {
    const QString playerClass = QLatin1String(VideoProtocol::PlayerClass);
    QString name =
        LocalBus::windowName(playerClass, QLatin1String(VideoProtocol::MainPlayerCaption));
    if (name.isEmpty() || !LocalBus::answers(name))
        name = config_.SlavePort == QLatin1String("NONE") ? LocalBus::findWindow(playerClass)
                                                          : QString();
    vHandle_ = name;
    if (name.isEmpty()) {
        // A notice: the show goes on (sound cues, the next cue) while the
        // operator sees it.
        ShowNotice(QStringLiteral("Video Player"), QStringLiteral("Video Player NOT found!"),
                   DialogKind::Warning);
        return false;
    }
    mainLinked_ = true;
    return true;
}

// The timer fires once for each silence; it is armed again by the next ping. The window is looked
// up anew because the old name may belong to a player that is gone.
void VideoTransport::onWatchdog() {
    LogAt(1, QStringLiteral("Watchdog: no ping from the main player"));
    GetVHandle();
    SendMsg(QStringLiteral("reset"));
}
