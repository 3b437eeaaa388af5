// SPDX-License-Identifier: GPL-3.0-or-later
// The network link to the host: connecting, the button, the timers and the
// socket events.
#include "common/delay.h"
#include "common/dialogs.h"
#include "common/writelog.h"
#include "velmora/core/velmoraplayer.h"

#include <QCoreApplication>
#include <QNetworkInterface>

namespace {

// Takes the first IPv4 address that is not loopback, in the order the system lists them; with
// none, the loopback address is the answer.
QString OwnIpAddress() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("127.0.0.1");
}

} // namespace

QString VelmoraPlayer::hostAddress() const {
    // The loopback address in the settings means this machine, and is replaced by its network
    // address.
    if (settings_.NetAddr != QLatin1String("127.0.0.1")) return settings_.NetAddr;
    return ownAddress ? ownAddress() : OwnIpAddress();
}

quint16 VelmoraPlayer::hostPort() const {
    // Remote players each use their own port: NetPort 6000 with Which 3 gives 6003. A sum outside
    // 1..65535 gives 0, which net_connect takes as no port.
    const int port = settings_.NetPort + (settings_.NetRemote ? settings_.Which : 0);
    return port > 0 && port <= 65535 ? quint16(port) : 0;
}

// Drops the old link and tries once. The outcome is not returned; callers read HostConnected
// afterwards.
void VelmoraPlayer::net_connect() {
    tcp_.close();
    state_.HostConnected = false;
    QCoreApplication::processEvents();
    const quint16 port = hostPort();
    if (port == 0)
        LogAt(1, "No such port: " + QString::number(settings_.NetPort));
    else
        tcp_.connectTo(hostAddress(), port);
    // onConnected can set HostConnected only while events run, so the result is not known before
    // this wait ends.
    Delay(0, timings.connectWait);
    if (!state_.HostConnected) reconnectTimer_.start(timings.reconnect);
}

void VelmoraPlayer::WConnect() {
    // The button stays off during the wait in net_connect, so a second click cannot start another
    // attempt.
    window_->SetConnectEnabled(false);
    // On a live link the button disconnects, and no timer is started to bring the link back.
    if (tcp_.isConnected()) {
        tcp_.close();
        state_.HostConnected = false;
        emit statusText(QStringLiteral("Disconnected"));
        window_->SetConnectEnabled(true);
        return;
    }
    net_connect();
    window_->SetConnectEnabled(true);
    if (state_.HostConnected) {
        emit statusText(QStringLiteral("Connected"));
        reconnectTimer_.stop();
    } else {
        emit statusText(QStringLiteral("No Connection!"));
        // With AutoConnect the timer keeps trying, and each failure would open another box.
        if (!settings_.AutoConnect)
            ShowMessage(QStringLiteral("Network Connection"),
                        QStringLiteral("Could not connect with Tavrel!"), DialogKind::Warning, Ok);
    }
}

void VelmoraPlayer::onConnected() {
    reconnectTimer_.stop();
    state_.HostConnected = true;
    Delay(0, 100);
}

void VelmoraPlayer::onClosedByPeer() {
    state_.HostConnected = false;
    if (!settings_.AutoConnect) return;
    // The players wait by their number, so they do not all come back at once.
    Delay(settings_.Which, 20);
    reconnectTimer_.start(timings.reconnect);
}

void VelmoraPlayer::onLinkError(const QString& message) {
    LogAt(1, "Socket error: " + message);
    // An error on a live link closes it and leaves the retry to the timer; an error without a link
    // leads to a new attempt at once.
    if (tcp_.isConnected()) {
        tcp_.close();
        state_.HostConnected = false;
        emit statusText(QStringLiteral("Disconnected"));
        window_->SetConnectEnabled(true);
        autoConnectTimer_.start(timings.autoConnect);
        return;
    }
    state_.HostConnected = false;
    net_connect();
    window_->SetConnectEnabled(true);
    if (state_.HostConnected) {
        emit statusText(QStringLiteral("Connected"));
        reconnectTimer_.stop();
    }
}

void VelmoraPlayer::onAutoConnectTick() {
    // Stopped first so that it fires once per start.
    autoConnectTimer_.stop();
    if (settings_.AutoConnect && settings_.ComPort == QLatin1String("NET")) WConnect();
}

void VelmoraPlayer::onReconnectTick() {
    // On a serial port there is no link to rebuild, so the tick sends a "ping" instead.
    if (settings_.ComPort.startsWith(QLatin1String("COM")))
        SendMsg(QStringLiteral("ping"));
    else if (settings_.ComPort == QLatin1String("NET") && !tcp_.isConnected())
        WConnect();
}
