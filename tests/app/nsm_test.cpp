// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel under a session manager: a small NSM server of the test's own (OSC
// over UDP, encoded with liblo) starts the real program with NSM_URL, takes
// its announce, gives it a session folder, asks it to save and ends it with
// SIGTERM, as the New Session Manager does.
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/control/oscremote.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <lo/lo_lowlevel.h>

namespace {

struct Osc {
    QString address;
    QStringList args; // strings as they are, integers in decimal
};

class FakeNsmServer {
public:
    FakeNsmServer() { socket_.bind(QHostAddress::LocalHost, 0); }
    QString url() const {
        return QStringLiteral("osc.udp://127.0.0.1:%1/").arg(socket_.localPort());
    }

    // The next message (at most limitMs); its sender becomes the client.
    std::optional<Osc> receive(int limitMs = 30000) {
        QElapsedTimer waited;
        waited.start();
        while (!socket_.hasPendingDatagrams() && waited.elapsed() < limitMs)
            socket_.waitForReadyRead(100);
        if (!socket_.hasPendingDatagrams()) return std::nullopt;
        const QNetworkDatagram d = socket_.receiveDatagram();
        client_ = d.senderAddress();
        clientPort_ = quint16(d.senderPort());
        QByteArray bytes = d.data();
        int result = 0;
        lo_message m = lo_message_deserialise(bytes.data(), size_t(bytes.size()), &result);
        if (!m) return Osc{"(not OSC)", {}};
        Osc out{QString::fromUtf8(d.data().constData()), {}};
        const char* types = lo_message_get_types(m);
        lo_arg** argv = lo_message_get_argv(m);
        for (int i = 0; i < lo_message_get_argc(m); ++i)
            out.args << oscArgumentText(types[i], argv[i]);
        lo_message_free(m);
        return out;
    }
    // The next message for `address` (the others, logged, are skipped).
    std::optional<Osc> receiveFor(const QString& address, int limitMs = 30000) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < limitMs) {
            auto m = receive(int(limitMs - waited.elapsed()));
            if (!m) return std::nullopt;
            if (m->address == address || m->args.value(0) == address) return m;
        }
        return std::nullopt;
    }
    void send(const char* address, const QStringList& strings) {
        lo_message m = lo_message_new();
        for (const QString& s : strings)
            lo_message_add_string(m, s.toUtf8().constData());
        size_t size = 0;
        void* bytes = lo_message_serialise(m, address, nullptr, &size);
        socket_.writeDatagram(static_cast<const char*>(bytes), qint64(size), client_, clientPort_);
        free(bytes);
        lo_message_free(m);
    }

private:
    QUdpSocket socket_;
    QHostAddress client_;
    quint16 clientPort_ = 0;
};

// Starts tavrel as the session manager starts it: NSM_URL names the server.
void startInSession(QProcess& tavrel, const FakeNsmServer& server, const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NSM_URL", server.url());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    tavrel.setProcessEnvironment(env);
    tavrel.setWorkingDirectory(folder);
    tavrel.start(TAVREL_BIN, {});
}

} // namespace

TEST(NsmSession, AnnounceOpenInTheSessionFolderSaveAndQuit) {
    TestDir dir;
    FakeNsmServer server;
    // The session's folder for this client, with a show and settings of its own
    // (sound to SDL's dummy device, the listeners on free ports).
    const QString folder = dir.path("session/Tavrel.nTVRL");
    QDir().mkpath(folder);
    const QString show = folder + "/show.cue";
    ASSERT_TRUE(writeTestShow(
        show, 2, [](int i, CueRecord& r) { r.Description = QString("Cue %1").arg(i + 1); }));
    const QString ini = folder + "/tavrel.ini";
    IniFile(ini).writeString("Settings", "AudioOutput", "sdl");
    IniFile(ini).writeString("Settings", "Logging", "1");
    ASSERT_TRUE(useFreeNetworkPorts(ini));

    QProcess tavrel;
    startInSession(tavrel, server, dir.root());
    ASSERT_TRUE(tavrel.waitForStarted());

    const auto announce = server.receive();
    ASSERT_TRUE(announce) << "no announce";
    EXPECT_EQ(announce->address, "/nsm/server/announce");
    ASSERT_EQ(announce->args.size(), 6);
    EXPECT_EQ(announce->args[0], "Tavrel");
    EXPECT_EQ(announce->args[2], "tavrel");
    EXPECT_EQ(announce->args[3], "1"); // API 1.x
    EXPECT_EQ(announce->args[5], QString::number(tavrel.processId()));
    server.send("/reply", {"/nsm/server/announce", "Howdy", "Fake NSM", ":server-control:"});
    server.send("/nsm/client/open", {folder, "Tavrel", "nTVRL"});
    const auto opened = server.receiveFor("/nsm/client/open");
    ASSERT_TRUE(opened) << "no answer to open";
    EXPECT_EQ(opened->address, "/reply") << opened->args.join(' ').toStdString();
    // The JACK client takes the session's client id.
    EXPECT_EQ(IniFile(ini).readString("Settings", "JackClientName", ""), "nTVRL");

    // Save until the show has opened (its first activation opens it): the
    // settings in the session folder then name it.
    QElapsedTimer waited;
    waited.start();
    QString last;
    while (last != show && waited.elapsed() < 30000) {
        server.send("/nsm/client/save", {});
        const auto saved = server.receiveFor("/nsm/client/save");
        ASSERT_TRUE(saved) << "no answer to save";
        EXPECT_EQ(saved->address, "/reply");
        last = IniFile(ini).readString("CueFile", "Last", "");
    }
    EXPECT_EQ(last, show);

    // The server's quit: SIGTERM closes the program as Exit does.
    tavrel.terminate();
    ASSERT_TRUE(tavrel.waitForFinished(30000));
    EXPECT_EQ(tavrel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavrel.exitCode(), 0) << tavrel.readAllStandardError().toStdString();
    EXPECT_EQ(IniFile(ini).readString("CueFile", "Last", ""), show);
    EXPECT_TRUE(QFileInfo(folder + "/LogFile.txt").isFile()); // the log follows the show
}

// A session that is new to tavrel (its folder holds only the test's settings
// with free ports): the program makes an empty show there to fill.
TEST(NsmSession, ANewSessionGetsAnEmptyShowInItsFolder) {
    TestDir dir;
    FakeNsmServer server;
    const QString folder = dir.path("session/Tavrel.nNEW");
    QDir().mkpath(folder);
    IniFile(folder + "/tavrel.ini").writeString("Settings", "AudioOutput", "sdl");
    ASSERT_TRUE(useFreeNetworkPorts(folder + "/tavrel.ini"));
    QProcess tavrel;
    startInSession(tavrel, server, dir.root());
    ASSERT_TRUE(tavrel.waitForStarted());
    ASSERT_TRUE(server.receiveFor("/nsm/server/announce"));
    server.send("/nsm/client/open", {folder, "Tavrel", "nNEW"});
    const auto opened = server.receiveFor("/nsm/client/open");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->address, "/reply");
    EXPECT_TRUE(QFileInfo(folder + "/show.cue").isFile());
    EXPECT_EQ(QFileInfo(folder + "/show.cue").size(), 0);
    tavrel.terminate();
    ASSERT_TRUE(tavrel.waitForFinished(30000));
    EXPECT_EQ(tavrel.exitCode(), 0);
}
