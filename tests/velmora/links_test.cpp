// SPDX-License-Identifier: GPL-3.0-or-later
// The three links with their framing and the network connection logic.
#include "playerfixture.h"
#include "velmora/core/buslink.h"

#include <QLocalSocket>
#include <QTcpServer>

// Runs a player against a test host over TCP, the local bus and a serial pair, and checks framing,
// replies and reconnecting. A test builds its player from settings lines, lets the host send text,
// then reads the host's replies or looks at the player's state, window calls and dialogs. The
// command "which" often serves as a probe: its answer shows that the link works, and being the
// next answer to arrive it shows that nothing was sent before it. The two BusLink tests need no
// player and check the conversion of bytes alone.
TEST_F(PlayerTest, EmptyTcpLinesAreIgnored) {
    VelmoraPlayer& p = makeConnected({"NetRemote=1"});
    QStringList trace;
    // The trace is called twice for a command, with done false when it begins and true when it
    // ends. Keeping only the first call lists each command once.
    p.commandTrace = [&](const QString& cmd, bool done) {
        if (!done) trace << cmd;
    };
    // Two empty lines and then half a word: the player has to drop the first and hold the second
    // until the rest arrives with its line end.
    host.sendRawTcp("\r\n\r\nwhi");
    host.sendRawTcp("ch\r\n");
    EXPECT_EQ(host.nextLine(), QByteArray("which0"));
    EXPECT_EQ(trace, QStringList({"which"}));
}

TEST_F(PlayerTest, LinesThatArriveTogetherRunInOrderAFewDeepAtMost) {
    VelmoraPlayer& p = makeConnected({"NetRemote=1"});
    media.sizeDelayMs = 2; // "size" runs events while it works: the next line runs inside it
    QStringList begun;
    int depth = 0, deepest = 0;
    p.commandTrace = [&](const QString& cmd, bool done) {
        if (!done) begun << cmd;
        // Up by one when a command begins and down by one when it ends, so depth is the number of
        // commands now running inside one another.
        depth += done ? -1 : 1;
        deepest = std::max(deepest, depth);
    };
    QByteArray lines;
    QStringList sent;
    for (int i = 0; i < 40; ++i) {
        sent << QStringLiteral("size%1|0|100|100").arg(i);
        lines += sent.last().toLatin1() + "\r\n";
    }
    // Sent in a single write so that the lines arrive together. "which" comes last, and its answer
    // marks the point where the 40 "size" lines before it have begun.
    host.sendRawTcp(lines + "which\r\n");
    EXPECT_EQ(host.nextLine(), QByteArray("which0"));
    EXPECT_EQ(begun, sent << "which");
    EXPECT_GT(deepest, 1); // each ran as it arrived, not after the one before
    EXPECT_LE(deepest, 8); // a flood does not pile up on the stack
}

TEST_F(PlayerTest, AReplyWithoutAConnectionIsLost) {
    // Listening and closing again yields a port number that was free a moment ago, so the player
    // is made while nobody answers there and the host can take the same port later.
    ASSERT_TRUE(host.listenTcp());
    const quint16 port = host.tcpPort();
    host.closeTcp();
    VelmoraPlayer& p = make({"ComPort=NET", QStringLiteral("NetPort=%1").arg(port), "NetRemote=1"});
    // There is no link yet, so this reply has nowhere to go. The test shows that it is dropped and
    // not kept for the connection made below.
    p.SendMsg("done");
    ASSERT_TRUE(host.listenTcp(port));
    p.WConnect();
    ASSERT_TRUE(host.waitForClient());
    EXPECT_EQ(ask("which"), QByteArray("which0")); // "done" never comes
    EXPECT_TRUE(host.lines.isEmpty());
}

TEST_F(PlayerTest, WhichCountsInThePortOnlyWithRemoteFromTavrel) {
    QTcpServer base, third;
    ASSERT_TRUE(base.listen(QHostAddress::LocalHost));
    // NetRemote 0: "Which" 3 is not even read; the player uses NetPort + 0.
    VelmoraPlayer& p = make({"ComPort=NET", QStringLiteral("NetPort=%1").arg(base.serverPort()),
                             "NetRemote=0", "Which=3", "AutoConnect=1"});
    EXPECT_EQ(p.settings().Which, 0);
    EXPECT_TRUE(WaitFor([&] { return base.hasPendingConnections(); }));
    // The first player goes before the second is made, so that only one runs at a time.
    player.reset();

    ASSERT_TRUE(third.listen(QHostAddress::LocalHost));
    // Three is taken off the port because the player adds Which back: a server on 50003 gives
    // NetPort=50000, and 50000 + 3 reaches it.
    make({"ComPort=NET", QStringLiteral("NetPort=%1").arg(third.serverPort() - 3), "NetRemote=1",
          "Which=3", "AutoConnect=1"});
    EXPECT_TRUE(WaitFor([&] { return third.hasPendingConnections(); }));
}

TEST_F(PlayerTest, LoopbackHostAddressMeansThisComputersOwnAddress) {
    // The address lookup is faked: "this computer" is 127.0.0.2 here.
    ASSERT_TRUE(host.listenTcp(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    dir.write("velmora.ini", QStringLiteral("[Settings]\nComPort=NET\nNetPort=%1\nAutoConnect=1\n")
                                 .arg(host.tcpPort())
                                 .toUtf8());
    // Built by hand instead of with make(), because the address lookup has to be replaced between
    // construction and start(), which begins the connecting.
    player = std::make_unique<VelmoraPlayer>(dir.path("velmora.ini"), &media, &window);
    player->timings = {50, 200, 100};
    player->ownAddress = [] { return QStringLiteral("127.0.0.2"); };
    player->start();
    EXPECT_TRUE(host.waitForClient());
}

TEST_F(PlayerTest, TcpReconnectsByItselfWithAutoConnect) {
    VelmoraPlayer& p = makeConnected({"NetRemote=1"});
    const quint16 port = host.tcpPort();
    EXPECT_EQ(window.calls.first(), "Connect 1"); // the button is on with "Network"
    host.closeTcp();
    // The lost link is noticed only while events run, so the state is waited for before the timer
    // is checked.
    ASSERT_TRUE(WaitFor([&] { return !p.state().HostConnected; }));
    EXPECT_TRUE(p.reconnectTimer().isActive());
    // The same port as before, since the player goes on trying the address from its settings.
    ASSERT_TRUE(host.listenTcp(port));
    ASSERT_TRUE(host.waitForClient());
    EXPECT_TRUE(WaitFor([&] { return p.state().HostConnected; }));
    EXPECT_FALSE(p.reconnectTimer().isActive());
    EXPECT_EQ(ask("which"), QByteArray("which0"));
    // Retries made by the timer stay silent; a dialog appears only when a connection asked for by
    // hand fails, as the next test shows.
    EXPECT_TRUE(dialogs.titles().filter("Network Connection").isEmpty());
}

TEST_F(PlayerTest, ConnectButtonDisconnectsAndReportsAFailedConnection) {
    ASSERT_TRUE(host.listenTcp());
    VelmoraPlayer& p = make({"ComPort=NET", QStringLiteral("NetPort=%1").arg(host.tcpPort())});
    QStringList status;
    QObject::connect(&p, &VelmoraPlayer::statusText, [&](const QString& s) { status << s; });
    // The call returns with the outcome already known, so the state can be read on the next line
    // without waiting.
    p.WConnect(); // "AutoConnect" is off: the button connects
    EXPECT_TRUE(p.state().HostConnected);
    EXPECT_FALSE(p.reconnectTimer().isActive());
    p.WConnect(); // connected: the button disconnects
    EXPECT_FALSE(p.state().HostConnected);
    host.closeTcp();
    p.WConnect(); // nobody listens now
    EXPECT_EQ(status, QStringList({"Connected", "Disconnected", "No Connection!"}));
    EXPECT_EQ(dialogs.messages.back().text, "Could not connect with Tavrel!");
    EXPECT_EQ(dialogs.messages.back().title, "Network Connection");
    // The timer was off after the successful connection and runs after the failed one, although
    // AutoConnect is not set.
    EXPECT_TRUE(p.reconnectTimer().isActive());
}

TEST_F(PlayerTest, SavingOnTheWindowsTransportStillTriesTheNetwork) {
    VelmoraPlayer& p = make({});
    SettingsFormValues v;
    v.transport = "NONE";
    v.interval = "100";
    v.playDelay = "100";
    v.hostIp = "127.0.0.1";
    v.port = "1"; // nobody listens there
    v.darkness = "0";
    // The saved transport is not the network, yet saving makes an attempt at the given address. As
    // it fails, the retry timer is left running.
    p.SaveSettings(v);
    EXPECT_TRUE(p.reconnectTimer().isActive());
    EXPECT_FALSE(p.state().HostConnected);
}

TEST(BusLink, ReplyBlocksAreUtf16WithTheTerminator) {
    // The cases include an empty reply, which is still two zero bytes long, and letters outside
    // ASCII, which take one UTF-16 unit each like the others.
    for (const QString& reply : {QString(), QStringLiteral("done"), QStringLiteral("open 1"),
                                 QStringLiteral("error/média/é.mp4 not found.")}) {
        const QByteArray bytes = BusLink::replyBytes(reply);
        // Two bytes for each unit and two for the terminator: "done" gives 2 * (4 + 1) = 10. It is
        // an ASSERT because the code below reads that many units from the block.
        ASSERT_EQ(bytes.size(), 2 * (reply.size() + 1));
        EXPECT_EQ(bytes.right(2), QByteArray(2, '\0'));
        EXPECT_EQ(
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), reply.size()),
            reply);
    }
}

TEST(BusLink, MessagesAreSingleByteTextUpToTheNulTrimmed) {
    // The length is given because the text holds a NUL, at which a plain literal would end. Of the
    // 22 bytes, the NUL and "junk" are cut off first, then the white space at both ends is
    // trimmed.
    EXPECT_EQ(BusLink::messageText(0, QByteArray(" \topen C:\\a.mp4\r\n\0junk", 22)),
              QStringLiteral("open C:\\a.mp4"));
    // Only the low byte of the number decides: 0x100 has a low byte of 0 and is accepted.
    EXPECT_EQ(BusLink::messageText(0x100, "which"), QStringLiteral("which"));
    EXPECT_EQ(BusLink::messageText(0x101, "which"), std::nullopt); // low byte not 0
    // The byte E9 is "é" in Latin-1 and would not be valid UTF-8 by itself, so this fixes how
    // single bytes are read.
    EXPECT_EQ(BusLink::messageText(0, "cue255|caf\xE9"), QStringLiteral("cue255|café"));
}

TEST_F(PlayerTest, WindowsTransportOverTheLocalBus) {
    ASSERT_TRUE(host.listenBus());
    VelmoraPlayer& p = make({}); // "Windows": finds the host at start
    EXPECT_FALSE(p.state().NoHost);
    EXPECT_TRUE(dialogs.messages.empty());
    const QString playerName = p.bus().name();
    ASSERT_FALSE(playerName.isEmpty());
    EXPECT_TRUE(playerName.contains("TFormVelmora"));

    // The spaces and the line end are trimmed, so this runs as "play". No file is open, and the
    // error reply comes back as a separate block, not as the send result.
    const LocalBus::SendResult r = host.sendBus(playerName, "  play\r\n");
    EXPECT_TRUE(r.delivered);
    EXPECT_EQ(r.result, 0);
    const QString reply = QStringLiteral("errorPlay command without an Open file.");
    const std::optional<QByteArray> bytes = host.nextBusPayload();
    ASSERT_TRUE(bytes);
    // The reply has 39 characters, so the block holds 2 * 40 = 80 bytes.
    EXPECT_EQ(bytes->size(), 2 * (reply.size() + 1));
    EXPECT_EQ(*bytes, BusLink::replyBytes(reply));

    // The last argument has a low byte other than 0, so the message is delivered but yields no
    // command, and the window is left alone.
    host.sendBus(playerName, "hide", 0x01); // not for us
    EXPECT_EQ(window.calls.filter("ToggleControls").size(), 0);
}

TEST_F(PlayerTest, BusReplyIsSentOnceMoreWhenTheHostRejectsIt) {
    ASSERT_TRUE(host.listenBus());
    VelmoraPlayer& p = make({});
    // From here on the host answers each block with a rejection. The player sends the reply a
    // second time and then gives up, so exactly two blocks are counted.
    host.busResult = 1;
    p.SendMsg("done");
    ASSERT_TRUE(WaitFor([&] { return host.busPayloads.size() >= 2; }));
    EXPECT_EQ(host.busPayloads.size(), 2);

    host.closeBus(); // the host went away: the handle is forgotten
    host.busPayloads.clear();
    p.SendMsg("done");
    EXPECT_TRUE(p.state().HostWindow.isEmpty());
    // Losing a host later on does not set NoHost; the handle is cleared but the flag keeps the
    // result of the search at start.
    EXPECT_FALSE(p.state().NoHost);
}

TEST_F(PlayerTest, WithoutAHostTheWindowsPlayerSaysSo) {
    VelmoraPlayer& p = make({});
    EXPECT_TRUE(p.state().NoHost);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Tavrel NOT found!");
}

TEST_F(PlayerTest, SerialPacketsOverAPtyPair) {
    // The serial pair depends on an outside program, so the test is skipped, not failed, where
    // that is not installed.
    if (!host.startSerialPair()) GTEST_SKIP() << "socat is not available";
    ASSERT_TRUE(host.openHostSerial());
    make({"ComPort=COM3", "NetRemote=1", "Which=1"},
         "[SerialPorts]\nCOM3=" + host.playerDevice() + "\n");
    ASSERT_TRUE(player->serial().isOpen());
    EXPECT_TRUE(player->state().RemoteTransport);
    // Noise before the packet and NUL bytes inside it are dropped.
    host.sendRawSerial(QByteArray("noise\x02wh\0ich\x03", 13));
    EXPECT_EQ(host.nextPacket(), QByteArray("which1"));
    host.sendPacket("gotox");
    // A parameter that is not a number is answered with an error packet, and the link stays usable
    // for the checks below.
    EXPECT_EQ(host.nextPacket(), QByteArray("error'x' is not a valid integer value"));

    // A port that was closed is opened again before the reply.
    player->serial().close();
    player->SendMsg("done");
    EXPECT_EQ(host.nextPacket(), QByteArray("done"));
}

TEST_F(PlayerTest, SerialReconnectTimerPings) {
    if (!host.startSerialPair()) GTEST_SKIP() << "socat is not available";
    ASSERT_TRUE(host.openHostSerial());
    VelmoraPlayer& p = make({"ComPort=COM1"}, "[SerialPorts]\nCOM1=" + host.playerDevice() + "\n");
    // Started by hand with a short interval to avoid a long wait. On a serial link the timer sends
    // "ping" when it fires.
    p.reconnectTimer().start(50);
    EXPECT_EQ(host.nextPacket(), QByteArray("ping"));
}

TEST_F(PlayerTest, ASerialPortThatCannotOpenIsReported) {
    make({"ComPort=COM2", "SendExcept=0"}, "[SerialPorts]\nCOM2=/nonexistent/tty\n");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, DialogKind::Error);
    player->SendMsg("done"); // lost, logged; no endless error replies
}

TEST_F(PlayerTest, SaveReconnectsANetworkPlayer) {
    VelmoraPlayer& p = makeConnected({"NetRemote=1"});
    SettingsFormValues v;
    v.transport = "NET";
    v.interval = "100";
    v.playDelay = "100";
    v.hostIp = "127.0.0.1";
    v.port = QString::number(host.tcpPort());
    v.darkness = "0";
    v.autoConnect = true;
    p.SaveSettings(v);
    // The first connection was made by makeConnected, so a count of two proves that saving dropped
    // the link and made a new one, even though the address is the same.
    EXPECT_TRUE(WaitFor([&] { return host.connectionsAccepted() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return p.state().HostConnected; }));
    EXPECT_EQ(ask("which"), QByteArray("which0"));

    v.port = "1"; // nobody there: the old link is gone and the timer retries
    p.SaveSettings(v);
    EXPECT_FALSE(p.state().HostConnected);
    EXPECT_TRUE(p.reconnectTimer().isActive());
}

TEST_F(PlayerTest, TheBusSurvivesMalformedBlocks) {
    ASSERT_TRUE(host.listenBus());
    VelmoraPlayer& p = make({"NetRemote=1"});
    QLocalSocket huge;
    huge.connectToServer(p.bus().name());
    ASSERT_TRUE(huge.waitForConnected(2000));
    huge.write(QByteArray("\xFF\xFF\xFF\xFF", 4)); // longer than any block may be
    // The player must hang up on such a length instead of waiting for the bytes. The short
    // waitForReadyRead lets this socket notice that the other end has closed.
    EXPECT_TRUE(WaitFor([&] {
        huge.waitForReadyRead(1);
        return huge.state() == QLocalSocket::UnconnectedState;
    }));

    QLocalSocket bad; // sender name longer than the block
    bad.connectToServer(p.bus().name());
    ASSERT_TRUE(bad.waitForConnected(2000));
    QByteArray block = LocalBus::encodeBlock(0, "host", "close");
    // One byte of a well-formed block is raised so that the name would run past the end. The rest
    // stays intact, and "close" would run if the length were not checked.
    block[8] = '\x7F';
    bad.write(block);
    EXPECT_TRUE(WaitFor([&] {
        bad.waitForReadyRead(1);
        // The player still answers this block with at least four bytes, which also shows that it
        // has been handled before the window calls are counted.
        return bad.bytesAvailable() >= 4;
    }));
    EXPECT_EQ(window.calls.filter("CloseWindow").size(), 0);

    // The same command in a proper block works, so neither of the two bad clients has stopped the
    // bus.
    EXPECT_TRUE(host.sendBus(p.bus().name(), "close").delivered);
    EXPECT_EQ(window.calls.filter("CloseWindow").size(), 1);
}
