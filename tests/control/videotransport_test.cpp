// SPDX-License-Identifier: GPL-3.0-or-later
// The host's end of the video links: real servers on 127.0.0.1, the real
// velmora program connecting to them, the local bus and a socat pty pair.
#include "tavrel/control/videotransport.h"

#include "common/dialogs.h"
#include "support/loginto.h"
#include "support/testdir.h"
#include "support/velmoraprocess.h"
#include "velmora/testhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Player = VideoTransport::Player;

// A client from the local address `from`, connected at the TCP level.
std::unique_ptr<QTcpSocket> ClientFrom(const char* from, int port) {
    // The local end is bound before connecting, because that decides which address the server sees
    // as the peer.
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(from)));
    socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    // This returns once the TCP handshake is done, which can be before the server has looked at
    // the connection. It therefore says nothing about whether the client is accepted.
    socket->waitForConnected(10000);
    return socket;
}

// True once the server's close has reached this end, false if WaitFor gives up first.
bool Closed(const QTcpSocket& socket) {
    return WaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

VideoTransport::Config Links(const QString& videoPort, const QString& slavePort,
                             const QString& slaveDevice = {}) {
    VideoTransport::Config config;
    config.VideoPort = videoPort;
    config.SlavePort = slavePort;
    config.SlaveDevice = slaveDevice;
    return config;
}

class VideoTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        // Keeps the local bus inside the test's own directory. It is set before a transport is
        // made or a player started, and child processes inherit it by default.
        qputenv("TAVREL_BUS_DIR", dir.root().toUtf8());
        // The six ports are consecutive because make() derives each one from base. A base of 0 is
        // taken as failure and ends the test here.
        base = FreePorts(6);
        ASSERT_NE(base, 0);
    }
    // The transport with its servers on base (main), base + 1 (slave) and
    // base + 2 .. base + 5 (network players 1 to 4).
    void make(VideoTransport::Config config = {}) {
        // The ports and the address are overwritten whatever the caller passed; the other
        // settings, such as AllowedHosts or SlaveDevice, go through unchanged.
        config.NetPort = base;
        config.NetVideo = base + 2;
        config.ListenAddress = QHostAddress::LocalHost;
        // A second make() in one test replaces the transport, and the old one's connections go
        // with it. The replies and dialogs recorded so far are kept.
        link = std::make_unique<VideoTransport>(config);
        // Connected before a test can add a handler of its own. Qt calls slots in the order of
        // connection, so replies already holds the text when a later handler runs.
        QObject::connect(link.get(), &VideoTransport::reply, [this](Player p, const QString& text) {
            replies.append({p, text});
        });
    }
    // Takes out the oldest reply of this player and leaves those of the others in place. A test
    // can thus ask for players in any order and finally check that replies is empty. Gives nullopt
    // when the limit passes.
    std::optional<QString> nextReply(Player from, int limitMs = 20000) {
        std::optional<QString> found;
        WaitFor(
            [&] {
                for (qsizetype i = 0; i < replies.size(); ++i)
                    if (replies[i].first == from) {
                        found = replies.takeAt(i).second;
                        return true;
                    }
                return false;
            },
            limitMs);
        return found;
    }
    // A message box or a notice with this text.
    bool told(const QString& text) {
        // Nothing is consumed and the whole text must match, trailing spaces included. An old
        // entry still counts, so a test waiting for a repeated notice has to clear the list first.
        for (const auto* list : {&dialogs.messages, &dialogs.notices})
            for (const DialogMessage& m : *list)
                if (m.text == text) return true;
        return false;
    }

    TestDir dir;
    // Declared before link, so the scripted dialogs are still in place while the transport is
    // being destroyed.
    ScopedScriptedDialogs dialogs;
    int base = 0;
    std::unique_ptr<VideoTransport> link;
    QList<std::pair<Player, QString>> replies;
};

} // namespace

TEST_F(VideoTransportTest, ServersListenOnTheirPortsAndATakenPortIsReported) {
    QTcpServer squatter; // something else holds the slave's port
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(base + 1)));
    // The lower-case "net" must select the network as well: without a server for the slave there
    // would be no conflict on base + 1 to report.
    make(Links("NET", "net"));
    // One taken port makes the result false but does not stop the other servers, as the checks
    // below show.
    EXPECT_FALSE(link->startServers());
    EXPECT_TRUE(link->isListening(Player::Main));
    EXPECT_FALSE(link->isListening(Player::Slave));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(link->isListening(VideoTransport::NetPlayer(n)));
        // Player 1 is on base + 2 and player 4 on base + 5, hence base + 1 + n.
        EXPECT_EQ(link->port(VideoTransport::NetPlayer(n)), base + 1 + n);
    }
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Network Settings problem");
    EXPECT_EQ(dialogs.messages[0].text,
              "There is a conflict in local network communication addresses.");
}

TEST_F(VideoTransportTest, EveryLineOfARealReadIsHandledOnItsOwnInOrder) {
    make();
    ASSERT_TRUE(link->startServers());
    QTcpSocket player;
    player.connectToHost(QHostAddress::LocalHost, quint16(base));
    ASSERT_TRUE(WaitFor([&] { return link->MainConnected(); }));
    EXPECT_TRUE(told("Main Video player is Connected.     "));

    // A handler that waits for a later reply (as preparing the next cue after
    // "done" waits for its "open") sees it arrive, in order, inside its wait.
    bool openSeenInsideDone = false;
    const auto waiter =
        QObject::connect(link.get(), &VideoTransport::reply, [&](Player, const QString& text) {
            // Reacts to "done" alone. The replies that arrive during its own wait call this
            // handler again and must pass straight through.
            if (text != "done") return;
            // The "35" completes the "12" left over from the first write, so the reply is "1235"
            // although a handler is running between the two halves.
            player.write("35\r\nopen 0\r\n");
            // last() is valid here, since the fixture's handler has already appended "done".
            openSeenInsideDone = WaitFor([&] { return replies.last().second == "open 0"; });
        });
    player.write("1234\r\ndone\r\n12");
    ASSERT_TRUE(WaitFor([&] { return replies.size() == 4; }));
    EXPECT_TRUE(openSeenInsideDone);
    // The flood below also ends in "done". With this handler still connected, two more replies
    // would follow it and the count would be wrong.
    QObject::disconnect(waiter);
    QStringList texts;
    for (const auto& [from, text] : replies) {
        EXPECT_EQ(from, Player::Main);
        texts << text;
    }
    EXPECT_EQ(texts, QStringList({"1234", "done", "1235", "open 0"}));

    // A flood of position reports: each one arrives, and the last is last.
    replies.clear();
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += QByteArray::number(i) + "\r\n";
    player.write(flood + "done\r\n");
    // 20000 numbers and the final "done" make 20001 replies.
    ASSERT_TRUE(WaitFor([&] { return replies.size() == 20001; }, 60000)) << replies.size();
    EXPECT_EQ(replies[19999].second, "19999");
    EXPECT_EQ(replies.last().second, "done");
}

TEST_F(VideoTransportTest, TheWatchdogResetsAPlayerWhosePingsStop) {
    make();
    ASSERT_TRUE(link->startServers());
    // Shortened so that the reset comes within the time of a test.
    link->setWatchdogInterval(500);
    QTcpSocket player;
    QByteArray received;
    // Collects across reads, so a "reset" that arrives in two pieces is still found.
    QObject::connect(&player, &QTcpSocket::readyRead, [&] { received += player.readAll(); });
    player.connectToHost(QHostAddress::LocalHost, quint16(base));
    ASSERT_TRUE(WaitFor([&] { return link->MainConnected(); }));
    EXPECT_FALSE(link->watchdogActive()) << "runs only once pings have begun";
    player.write("ping\r\n");
    ASSERT_TRUE(WaitFor([&] { return link->watchdogActive(); }));
    // A ping starts the watchdog and is still passed on as an ordinary reply.
    EXPECT_EQ(nextReply(Player::Main), "ping");
    // No second ping is sent, so the interval runs out and the player is told to reset.
    ASSERT_TRUE(WaitFor([&] { return received.contains("reset\r\n"); }));
    EXPECT_FALSE(link->watchdogActive());
}

TEST_F(VideoTransportTest, AMainPlayerOverTheNetworkAnswersDiesAndComesBack) {
    make();
    ASSERT_TRUE(link->startServers());
    Velmora velmora(dir, "main", NetworkPlayer(base));
    ASSERT_TRUE(WaitFor([&] { return link->MainConnected(); }, 20000));
    EXPECT_TRUE(link->MainLinked());

    // The character 0x1E separates two commands in one message, and each gets its own reply, in
    // order.
    link->SendMsg("which" + QString(QChar(0x1E)) + "play");
    EXPECT_EQ(nextReply(Player::Main), "which0");
    // Playing without an open file gives an error, which proves that the command arrived without
    // needing any media.
    EXPECT_EQ(nextReply(Player::Main), "errorPlay command without an Open file.");

    velmora.kill();
    ASSERT_TRUE(WaitFor([&] { return told("Main Video player is Disconnected!     "); }));
    EXPECT_FALSE(link->MainConnected());
    EXPECT_FALSE(link->MainLinked());
    // The server outlives its client; the restarted player depends on that to connect to the same
    // port.
    EXPECT_TRUE(link->isListening(Player::Main));
    link->SendHostMsg("which"); // nobody there: nothing sent, nothing said
    // The first "Connected" notice is still in the list and would satisfy the check after the
    // restart.
    dialogs.notices.clear();

    velmora.start();
    ASSERT_TRUE(WaitFor([&] { return link->MainConnected(); }, 20000));
    EXPECT_TRUE(told("Main Video player is Connected.     "));
    link->SendHostMsg("which");
    EXPECT_EQ(nextReply(Player::Main), "which0");
}

TEST_F(VideoTransportTest, ANetworkVideoCommandReachesOnlyThePlayersOfItsMask) {
    make();
    ASSERT_TRUE(link->startServers());
    std::vector<std::unique_ptr<Velmora>> players;
    // Player n is started with the index n - 1, and its answer to "which" ends in that index:
    // player 3 says "which2".
    for (int n = 1; n <= 3; ++n)
        players.push_back(std::make_unique<Velmora>(dir, QStringLiteral("net%1").arg(n),
                                                    NetworkPlayer(base + 2, n - 1)));
    ASSERT_TRUE(WaitFor(
        [&] { return link->NetConnected(1) && link->NetConnected(2) && link->NetConnected(3); },
        30000));
    EXPECT_EQ(link->NetConnected(4), 0);

    // The mask has bit n - 1 for player n: 5 is binary 101, players 1 and 3, and 2 is player 2.
    link->SendNetVideo("which", 5);
    EXPECT_EQ(nextReply(VideoTransport::NetPlayer(1)), "which0");
    EXPECT_EQ(nextReply(VideoTransport::NetPlayer(3)), "which2");
    link->SendNetVideo("which", 2); // a later command marks where player 2's replies stop
    EXPECT_EQ(nextReply(VideoTransport::NetPlayer(2)), "which1");
    EXPECT_TRUE(replies.isEmpty()) << "player 2 answered only the command sent to it";

    // The vector counts from 0, so this is player 2.
    players[1]->kill();
    ASSERT_TRUE(WaitFor([&] { return link->NetConnected(2) == 0; }));
    EXPECT_TRUE(dialogs.notices.empty()) << "network players only change their lamp";
}

TEST_F(VideoTransportTest, AMainPlayerOnTheLocalBus) {
    make(Links("Windows", "NONE"));
    ASSERT_TRUE(link->listenBus("Tavrel"));
    link->SendHostMsg("play"); // no player yet
    EXPECT_TRUE(told("Video Player NOT found!"));
    EXPECT_FALSE(link->MainLinked());

    Velmora velmora(dir, "main", "ComPort=NONE\n");
    // The bus has no connection to wait for, so the test asks until the player's window answers.
    ASSERT_TRUE(WaitFor(
        [] { return LocalBus::answers(LocalBus::windowName("TFormVelmora", "Tavrel Video")); },
        20000));
    // The send above failed and left no link. This looks the window up again, and MainLinked
    // follows from the result.
    EXPECT_TRUE(link->GetVHandle());
    EXPECT_TRUE(link->MainLinked());
    link->SendMsg("play");
    EXPECT_EQ(nextReply(Player::Main), "errorPlay command without an Open file.");

    velmora.kill();
    link->SendHostMsg("play"); // the window is gone: looked up again next time
    // The failed send empties the handle, so the next one does not go to a window that no longer
    // exists.
    EXPECT_TRUE(link->VHandle().isEmpty());
}

TEST_F(VideoTransportTest, ASlavePlayerOnASerialLine) {
    TestHost pair; // a socat pty pair: one end for each program
    // The serial pair needs an external program, so its absence skips the test instead of failing
    // it.
    if (!pair.startSerialPair()) GTEST_SKIP() << "socat is not available";
    make(Links("NET", "COM3", pair.hostDevice()));
    // Both sides call the port COM3, but each maps the name to its own end of the pair: the host
    // by SlaveDevice, the player by its settings.
    Velmora velmora(dir, "slave",
                    "ComPort=COM3\nNetRemote=1\n[SerialPorts]\nCOM3=" +
                        pair.playerDevice().toUtf8());
    // With this set, SendMsg also has to reach the slave, whose replies the loop waits for.
    link->SlaveCue = true;
    // The port is opened by the first send; repeat until the player listens.
    std::optional<QString> answer;
    // Forty rounds of 500 ms give the player 20 s to start. A command sent before it listens may
    // get no answer, so each round sends a new one.
    for (int i = 0; i < 40 && !answer; ++i) {
        link->SendMsg("which");
        answer = nextReply(Player::Slave, 500);
    }
    EXPECT_EQ(answer, "which0");
    EXPECT_TRUE(link->slavePortOpen());
    EXPECT_TRUE(link->SlaveLinked());
    EXPECT_TRUE(dialogs.notices.empty());

    link->closeSlavePort();
    EXPECT_FALSE(link->SlaveLinked());
    // A new transport with a device that does not exist, to see the failure to open from a fresh
    // start.
    make(Links("NET", "COM3", dir.path("no-such-tty")));
    EXPECT_FALSE(link->openSlavePort());
    EXPECT_TRUE(told("Slave computer not connected!"));
    link->SendSlaveMsg("which"); // a retry that fails again says nothing more
    // The one notice is from the failed open, as the list was still empty when the working port
    // was checked.
    EXPECT_EQ(dialogs.notices.size(), 1u);
}

// A peer that AllowedHosts leaves out is closed before anything it sends is
// heard. A second client replaces the first without the link going down, and
// the log names both.
TEST_F(VideoTransportTest, StrangersAreRefusedAndANewClientTakesTheLinkOver) {
    LogInto log(dir);
    VideoTransport::Config config;
    config.AllowedHosts = HostFilter("127.0.0.1, 127.0.0.3");
    make(config);
    ASSERT_TRUE(link->startServers());
    // The main server and a network player's server are both tried, as the filter has to hold for
    // each.
    for (const auto& [port, name] : {std::pair(base, "Main"), std::pair(base + 2, "Net 1")}) {
        SCOPED_TRACE(name);
        auto stranger = ClientFrom("127.0.0.2", port);
        // Sent at once, possibly before the server has handled the connection. Had it been heard,
        // a "done" would remain in replies and fail the check at the end.
        stranger->write("done\r\n");
        stranger->flush();
        EXPECT_TRUE(Closed(*stranger));
        EXPECT_TRUE(log.text().contains(QStringLiteral("Refused a connection to the %1 server "
                                                       "(port %2) from 127.0.0.2: not in "
                                                       "AllowedHosts")
                                            .arg(name)
                                            .arg(port)))
            << log.text().toStdString();
    }
    EXPECT_FALSE(link->MainConnected());
    EXPECT_EQ(link->NetConnected(1), 0);
    EXPECT_TRUE(dialogs.notices.empty());

    auto old = ClientFrom("127.0.0.3", base);
    ASSERT_TRUE(WaitFor([&] { return link->MainConnected(); }));
    // The log names the newcomer first, then the client it replaces.
    auto restarted = ClientFrom("127.0.0.1", base);
    EXPECT_TRUE(Closed(*old));
    EXPECT_TRUE(log.text().contains(
        "Master: the connection from 127.0.0.1 replaces the one from 127.0.0.3"))
        << log.text().toStdString();
    // The old client's close has been seen by now, and it must not mark the new connection as
    // lost.
    EXPECT_TRUE(link->MainConnected());
    EXPECT_TRUE(link->MainLinked());
    link->SendHostMsg("which");
    ASSERT_TRUE(WaitFor([&] { return restarted->canReadLine(); }));
    // The command arrives at the new client with CR LF added by the transport.
    EXPECT_EQ(restarted->readLine(), "which\r\n");
    restarted->write("done\r\n");
    EXPECT_EQ(nextReply(Player::Main), "done");
    EXPECT_TRUE(replies.isEmpty()) << "nothing from the strangers";
    // A takeover handled as a disconnect and a connect would have left more notices than the first
    // one.
    ASSERT_EQ(dialogs.notices.size(), 1u) << "the link never went down";
    EXPECT_EQ(dialogs.notices[0].text, "Main Video player is Connected.     ");
}
