// SPDX-License-Identifier: GPL-3.0-or-later
// Who may connect, on the real program: its TCP servers close peers that
// AllowedHosts leaves out and its OSC port ignores them; a restarted network
// player (the real velmora) takes the link over from its old connection,
// which still looks open; with the setting empty, anyone gets in.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/velmoraprocess.h"
#include "velmora/testhost.h"

#include <QTcpSocket>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// An OSC message to "/tavrel" with one string.
QByteArray OscCommand(const QByteArray& text) {
    // The length is passed because the literal holds NULs that would otherwise end it: "/tavrel"
    // and its NUL fill 8 bytes, ",s" and two NULs fill 4, which makes 12. OSC wants every part to
    // end on a multiple of four.
    QByteArray m("/tavrel\0,s\0\0", 12);
    m += text;
    // At least one NUL is appended, since the string needs a terminator even when its length is
    // already a multiple of four: "play" (4 bytes) gets four, "goto 1" (6 bytes) gets two.
    m += QByteArray(4 - text.size() % 4, '\0');
    return m;
}

// Fixture for one tavrel process run from a private folder. The constructor lays out the programs,
// the clip and the OSC port; each test then calls start() with its own AllowedHosts before it uses
// the ports or the log.
class AllowedHostsProgram : public ::testing::Test {
protected:
    AllowedHostsProgram() {
        EnsureCoreApp();
        QDir().mkpath(prog);
        QFile::copy(TAVREL_BIN, prog + "/tavrel");
        QFile::setPermissions(prog + "/tavrel", QFile::ReadOwner | QFile::ExeOwner);
        // The main player the show starts is a stand-in that ends at once:
        // this test's players are network players it starts itself.
        QFile stub(prog + "/velmora");
        stub.open(QIODevice::WriteOnly);
        stub.write("#!/bin/sh\nexit 0\n");
        // Closing writes the script out in full before tavrel can try to run it.
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QDir().mkpath(media);
        clip = media + "/clip.mp4";
        ffmpeg(
            {"-f", "lavfi", "-i", "color=c=red:s=160x120:r=25:d=2", "-pix_fmt", "yuv420p", clip});
        QUdpSocket probe; // a free port for the OSC listener
        // Port 0 lets the system pick a free one. The probe closes when the constructor ends, so
        // tavrel can bind the same number later.
        probe.bind(QHostAddress::LocalHost, 0);
        oscPort = probe.localPort();
    }
    ~AllowedHostsProgram() override {
        // The process must be gone before its folders are. The media folder lies outside the
        // TestDir, so it is removed by hand here.
        tavrel.kill();
        tavrel.waitForFinished(10000);
        QDir(media).removeRecursively();
    }

    // tavrel with these AllowedHosts, its show one network video cue for
    // player 1, once its servers and its OSC port listen.
    void start(const QString& allowedHosts) {
        // The function returns void because the ASSERT_ macros can only be used in one that does.
        const QString ini = dir.path("tavrel.ini");
        IniFile settings(ini);
        settings.writeString("Settings", "Logging", "1");
        settings.writeString("Settings", "AllowedHosts", allowedHosts);
        settings.writeString("Settings", "VideoPort", "NET"); // the main player's server too
        settings.writeInteger("Settings", "LightPort", 5085);
        settings.writeInteger("Settings", "OSCListen", oscPort);
        ASSERT_TRUE(useFreeNetworkPorts(ini));
        // Read back after useFreeNetworkPorts has been given the file, so that the tests connect
        // to the ports tavrel will find in it.
        netPort = settings.readInteger("Settings", "NetPort", 0);
        netVideo = settings.readInteger("Settings", "NetVideo", 0);
        lightPort = settings.readInteger("Settings", "LightListenPort", 0);
        const QString show = dir.path("show.cue");
        ASSERT_TRUE(writeTestShow(show, 1, [&](int, CueRecord& r) {
            r.File = clip + ";0";
            r.CueType = "8";
            r.NetPorts = 1;
        }));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display or sound card is needed: Qt draws offscreen and SDL plays to its dummy
        // driver. The bus folder is the test's own, which keeps other running copies out of it.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_BUS_DIR", dir.root());
        tavrel.setProcessEnvironment(env);
        tavrel.setWorkingDirectory(dir.root());
        tavrel.setProcessChannelMode(QProcess::ForwardedChannels);
        tavrel.start(prog + "/tavrel", {show, "--settings", ini, "--exit-after", "180"});
        ASSERT_TRUE(tavrel.waitForStarted());
        // Each wait searches the whole log from its start, so these lines may appear in any order.
        // All three are needed before a test connects, sends OSC or plays the cue.
        ASSERT_TRUE(waitForLog("Waiting for Tavrel Lighting...")) << log().toStdString();
        ASSERT_TRUE(waitForLog("OSC: listening on port")) << log().toStdString();
        ASSERT_TRUE(waitForLog("Parsing Cue 1")) << log().toStdString();
    }
    // The file is read afresh on each call. A line once written keeps matching, so a test that
    // cares about repeats has to count instead of calling contains().
    QString log() const { return QString::fromUtf8(dir.read("LogFile.txt")); }
    bool waitForLog(const QString& text, int limitMs = 30000) {
        return WaitFor([&] { return log().contains(text); }, limitMs);
    }
    void sendOsc(const char* from, const QByteArray& command) {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(QString::fromLatin1(from)), 0));
        sender.writeDatagram(OscCommand(command), QHostAddress::LocalHost, quint16(oscPort));
    }
    static std::unique_ptr<QTcpSocket> connectFrom(const char* from, int port) {
        auto socket = std::make_unique<QTcpSocket>();
        // Binding has to come before connecting, or the system would choose the source address
        // itself. The socket is returned whether or not it connected; callers look at its state.
        socket->bind(QHostAddress(QString::fromLatin1(from)));
        socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        socket->waitForConnected(10000);
        return socket;
    }

    // Declaration order matters: prog is built from dir, and tavrel, declared last, is destroyed
    // before the folder it runs in.
    TestDir dir;
    QString prog = dir.path("prog");
    QString media = QDir::tempPath() +
                    QStringLiteral("/tavrel-hosts-%1").arg(QCoreApplication::applicationPid());
    QString clip;
    int oscPort = 0, netPort = 0, netVideo = 0, lightPort = 0;
    QProcess tavrel;
};

TEST_F(AllowedHostsProgram, PeersNotAllowedAreClosedAndTheirOscPlayDoesNothing) {
    start("127.0.0.1, localhost"); // names are not addresses: logged once and ignored
    EXPECT_EQ(log().count("AllowedHosts: \"localhost\" is not an address or an address range; "
                          "it is ignored"),
              1)
        << log().toStdString();
    // Net n listens on netVideo + n - 1, so Net 4 is at netVideo + 3. The name is the one the
    // server uses in its log lines.
    const struct {
        int port;
        const char* server;
    } servers[] = {{netPort, "Main"},
                   {netVideo, "Net 1"},
                   {netVideo + 3, "Net 4"},
                   {lightPort, "Tavrel Lighting"}};
    for (const auto& s : servers) {
        SCOPED_TRACE(s.server);
        auto stranger = connectFrom("127.0.0.2", s.port);
        // The system completes the TCP handshake before the program can turn a peer away, so a
        // refused peer is connected first and sees the refusal as a close.
        ASSERT_EQ(stranger->state(), QAbstractSocket::ConnectedState);
        // Lines that would show up in the log as "From ..." if a server read them; they are looked
        // for after the loop.
        stranger->write("done\r\nerror from outside\r\n");
        stranger->flush();
        EXPECT_TRUE(WaitFor([&] { return stranger->state() == QAbstractSocket::UnconnectedState; }))
            << "closed at once";
        EXPECT_TRUE(waitForLog(QStringLiteral("Refused a connection to the %1 server (port %2) "
                                              "from 127.0.0.2: not in AllowedHosts")
                                   .arg(s.server)
                                   .arg(s.port)))
            << log().toStdString();
    }
    // An accepted peer is logged as "connected from"; the refusal lines say "connection" and do
    // not match.
    EXPECT_FALSE(log().contains("connected from")) << log().toStdString();
    for (const char* heard : {"From Master", "From Net", "From Tavrel Lighting"})
        EXPECT_FALSE(log().contains(heard)) << "nothing the strangers sent was read";

    // The stranger's message goes first and its drop is awaited, so the counts of one below can
    // only come from the allowed host's play.
    sendOsc("127.0.0.2", "play");
    ASSERT_TRUE(waitForLog("OSC: dropped a message from 127.0.0.2: not in AllowedHosts"));
    sendOsc("127.0.0.1", "play");
    ASSERT_TRUE(waitForLog("Playing 1 Action")) << log().toStdString();
    EXPECT_EQ(log().count("Playing 1 Action"), 1) << log().toStdString();
    EXPECT_EQ(log().count("In: play"), 1) << "only the allowed host's play was read";
}

TEST_F(AllowedHostsProgram, ARestartedNetworkPlayerTakesTheLinkOverAndAnyoneMayConnect) {
    start("");
    // The same address that the other test sees refused. It takes Net 2, which leaves Net 1 to the
    // two players.
    auto fromElsewhere = connectFrom("127.0.0.2", netVideo + 1);
    ASSERT_TRUE(waitForLog("Net 2 connected from 127.0.0.2")) << log().toStdString();
    EXPECT_EQ(fromElsewhere->state(), QAbstractSocket::ConnectedState);

    Velmora old(dir, "old", NetworkPlayer(netVideo, 0));
    ASSERT_TRUE(waitForLog("Net 1 connected from ")) << log().toStdString();
    ::kill(pid_t(old.processId()), SIGSTOP); // hung: its connection still looks open
    // The system keeps a stopped process's socket open, so tavrel gets no disconnect from the old
    // player and has only the new connection to go by.
    Velmora restarted(dir, "restarted", NetworkPlayer(netVideo, 0));
    // Both copies connect from this machine's own address.
    const QString address = log().section("Net 1 connected from ", 1).section('\n', 0, 0);
    ASSERT_TRUE(
        waitForLog("Net 1: the connection from " + address + " replaces the one from " + address))
        << log().toStdString();

    // Sent after the takeover, so that the cue is opened over the new link before it is played.
    sendOsc("127.0.0.1", "goto 1");
    ASSERT_TRUE(waitForLog("From Net 1: open")) << log().toStdString();
    sendOsc("127.0.0.1", "play");
    ASSERT_TRUE(waitForLog("Playing 1 Action")) << log().toStdString();
    // Each player logs in the subfolder that bears its name.
    const auto playerLog = [&](const char* name) {
        return QString::fromUtf8(dir.read(QString::fromLatin1(name) + "/LogFile.txt"));
    };
    EXPECT_TRUE(WaitFor([&] { return playerLog("restarted").contains("In: open"); }))
        << playerLog("restarted").toStdString();
    EXPECT_TRUE(WaitFor([&] { return playerLog("restarted").contains("In: play"); }));
    ::kill(pid_t(old.processId()), SIGKILL);
    // SIGKILL ends a stopped process without letting it run on, so this log holds only what the
    // old player wrote before it was stopped.
    EXPECT_FALSE(playerLog("old").contains("In: open")) << "the cue went to the new player only";
}

} // namespace
