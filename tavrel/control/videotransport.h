// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/localbus.h"
#include "common/remoteinput.h"
#include "common/win1252.h"
#include "tavrel/control/hostfilter.h"
#include "tavrel/control/replylines.h"
#include "tavrel/control/videosends.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <memory>

class QTcpServer;
class QTcpSocket;

// The host's end of the links to the video players: the main player, the
// slave player and network players 1 to 4. It owns the listening servers, the
// host window on the local bus and the slave's serial line, sends command
// texts framed for each transport and hands every reply on, one at a time.
//
// Transports:
// - main player: "NET" listens on NetPort (TCPServer1); "WINDOWS" sends on
//   the local bus to the window "TFormVelmora" / "Tavrel Video" (GetVHandle
//   looks it up) as NUL-terminated 8-bit text, tag 0; the player's replies
//   come back to the host window (listenBus) as UTF-16LE blocks.
// - slave player: "NET" listens on NetPort + 1 (TCPServer2); "COM1".."COM9"
//   write STX text ETX on the serial device given in the config; "NONE" sends
//   nothing.
// - network player n (1..4) listens on NetVideo + n - 1 (NetServer1..4).
// The players connect; on TCP every message is one CR LF line.
//
// Replies: every CR LF line (serial: every packet; bus: every block) is one
// reply, trimmed of its line end; empty ones are dropped. reply() is emitted
// for each from the event loop (never inside a socket's or the bus's own
// handler), in the order they arrived across all links. A
// handler that waits or shows a box sees the replies behind its own arrive
// inside that wait, still in order.
// The reply handlers' bookkeeping (colours, advance, positions) belongs to the
// receiver. The one reply the transport acts on itself is the main player's
// "ping": it restarts the watchdog (and is still handed on).
//
// Connections: a peer that AllowedHosts does not allow is closed before
// anything is read from it, and logged. A server holds one client: a second
// one replaces the first (a restarted player gets back in while its old
// connection still looks open), the log names both, and the link stays up.
// The player counts as connected while it has a client. When
// the client of TCPServer1/2 goes, the pair is cleared and, unless
// Closing, the server listens again after 20 ms and the operator is told. A
// server error is logged, the server stops, the pair is cleared and it listens
// again after 20 ms unless Closing. Network players only change their mark
// (connectionChanged() feeds the editor's lamps).
//
// Everything runs on the main thread. Sends never block longer than the bus's
// own wait for the receiver; a player that is not linked gets nothing and
// nothing is reported. Messages to the operator go through dialogs().
class VideoTransport : public QObject, public VideoSends {
    Q_OBJECT
public:
    enum class Player { Main, Slave, Net1, Net2, Net3, Net4 };
    static Player NetPlayer(int n) { return Player(int(Player::Net1) + n - 1); }

    struct Config {
        QString VideoPort = QStringLiteral("NET");  // "NET" or "WINDOWS"
        QString SlavePort = QStringLiteral("NONE"); // "NONE", "NET", "COM1".."COM9"
        int NetPort = 5065;
        int NetVideo = 5900;
        QString SlaveDevice; // of a "COMn" slave: serialDeviceFor(tavrel.ini, SlavePort)
        QHostAddress ListenAddress = QHostAddress::Any;
        HostFilter AllowedHosts; // who may connect
    };

    explicit VideoTransport(const Config& config, QObject* parent = nullptr);
    ~VideoTransport() override;

    // The $401 start: logs who we are, then TCPServer1 (main "NET"), TCPServer2
    // (slave "NET") and NetServer1..4 listen. A port that cannot be taken gives
    // "Network Settings problem". Returns false when any server failed.
    bool startServers();
    // The host window on the local bus, for the whole life of the program.
    bool listenBus(const QString& caption);
    QString busName() const { return bus_.name(); }

    // The slave's serial line: open() gives "Slave computer not connected!"
    // when the device cannot be opened and leaves it closed.
    bool openSlavePort(bool tellOperator = true);
    void closeSlavePort();
    bool slavePortOpen() const { return serial_.isOpen(); }

    // The sends, with the texts of the protocol.
    void SendHostMsg(const QString& msg) override;
    void SendSlaveMsg(const QString& msg) override;
    void SendMsg(const QString& msg) override;
    void SendNetCmd(const QString& netcmd, int connection);      // 0 main, 1 slave
    void SendNetVideo(const QString& netcmd, int mask) override; // bit 0 = player 1
    bool GetVHandle();

    // Set by the shutdown: no listening again after a disconnect or an error.
    bool Closing = false;
    // The prepared cue goes to the slave (steers SendMsg).
    bool SlaveCue = false;
    void setSlaveCue(bool slave) override { SlaveCue = slave; }

    bool MainLinked() const override { return mainLinked_; }
    bool SlaveLinked() const override { return slaveLinked_; }
    bool MainConnected() const;
    bool SlaveConnected() const;
    int NetConnected(int n) const override;
    bool isConnected(Player player) const;
    QString VHandle() const { return vHandle_; }
    void clearVHandle() { vHandle_.clear(); }
    // What the main player was last told to have ready: the last "open" (or
    // "xopen") and a "goto" after it; a stop or close forgets it. A main
    // player started again gets these once more.
    const QStringList& preparedForMain() const { return prepared_; }
    bool isListening(Player player) const;
    quint16 port(Player player) const;

    // The watchdog: each main "ping" restarts it (one shot, 45 s); when it
    // fires, GetVHandle and SendMsg("reset"). Opening a cue file stops it.
    void stopWatchdog() { watchdog_.stop(); }
    bool watchdogActive() const { return watchdog_.isActive(); }
    void setWatchdogInterval(int ms) { watchdog_.setInterval(ms); }

signals:
    void reply(VideoTransport::Player player, const QString& text);
    void connectionChanged(VideoTransport::Player player, bool connected);

private:
    struct Server;
    Server& server(Player player) const;
    bool listen(Server& s);
    void onNewConnection(Server& s);
    void refuse(Server& s, QTcpSocket* client);
    void replaceClient(Server& s, QTcpSocket* client);
    void dropClient(Server& s);
    void onClientGone(Server& s, QTcpSocket* client);
    void onServerError(Server& s);
    void onReadyRead(Server& s, QTcpSocket* client);
    void queueReply(Player player, const QByteArray& text);
    void setLinked(Player player, bool linked);
    bool writeSlave(const QByteArray& text, const QString& retryLog);
    void writeBus(const QByteArray& text);
    void rememberPrepared(const QString& msg);
    QTcpSocket* connectedClient(const Server& s) const;
    void onWatchdog();

    Config config_;
    std::array<std::unique_ptr<Server>, 6> servers_;
    LocalBusServer bus_;
    QSerialPort serial_;
    ReplyPackets packets_;
    QString vHandle_;
    QStringList prepared_;
    bool mainLinked_ = false;
    bool slaveLinked_ = false;
    // Replies are handled from the event loop, a few per turn; those behind
    // a reply whose handler waits (for the "open" of the cue it prepares, say)
    // arrive inside that wait, in order.
    static constexpr int MaxQueuedReplies = 1 << 16;
    RemoteInput replies_{
        QStringLiteral("Video replies"),
        [this](const RemoteInput::Item& r) { emit reply(Player(r.tag), fromWin1252(r.bytes)); },
        MaxQueuedReplies};
    LogBudget peerLog_; // the players' lines, at most 20 a second
    QTimer watchdog_;
};
