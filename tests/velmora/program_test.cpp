// SPDX-License-Identifier: GPL-3.0-or-later
// The real velmora program, as the host and the operator's system meet it:
// commands over a TCP connection and a serial pty pair, signals, its log and
// its settings file.
#include "common/inifile.h"
#include "support/testdir.h"
#include "testhost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray RS = "\x1E";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velmora_program_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        // A portable install: the program with its settings file beside it.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN), dir.path("velmora")));
        QFile::setPermissions(dir.path("velmora"), QFile::ReadOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_BUS_DIR", dir.root());
    }
    void TearDown() override {
        if (velmora.state() != QProcess::NotRunning) velmora.kill();
        velmora.waitForFinished(5000);
    }

    // Starts the program with these settings (lines of section Settings),
    // logging at level 1 and into its own folder unless they say otherwise.
    void start(const QByteArray& settings) {
        const QByteArray logging = settings.contains("Logging=") ? "" : "Logging=1\n";
        const QByteArray folder = settings.contains("LogFolder=") ? "" : "LogFolder=.\n";
        dir.write("velmora.ini", "[Settings]\n" + folder + logging + settings);
        velmora.setWorkingDirectory(workingDir.isEmpty() ? dir.root() : workingDir);
        velmora.setProcessEnvironment(env);
        velmora.start(dir.path("velmora"), {});
        ASSERT_TRUE(velmora.waitForStarted(10000));
    }
    // A network player (answering "which") connected to the test host.
    void startConnected() {
        ASSERT_TRUE(host.listenTcp());
        start(QStringLiteral("ComPort=NET\nNetRemote=1\nAutoConnect=1\nNetAddr=localhost\n"
                             "NetPort=%1\n")
                  .arg(host.tcpPort())
                  .toUtf8());
        ASSERT_TRUE(host.waitForClient(20000));
    }
    QString log() const { return QString::fromUtf8(dir.read("LogFile.txt")); }
    bool logShows(const QString& text) {
        return WaitFor([&] { return log().contains(text); }, 20000);
    }
    bool ends() {
        return WaitFor([&] { return velmora.state() == QProcess::NotRunning; }, 20000);
    }

    TestDir dir;
    TestHost host;
    QProcessEnvironment env;
    QProcess velmora;
    QString workingDir; // empty: the program's folder
};

} // namespace

TEST_F(ProgramTest, ACommandThatArrivesDuringAWaitRunsWithoutFurtherBytes) {
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "network");
        TearDown();
        QFile::remove(dir.path("LogFile.txt"));
        TestHost peer;
        std::function<void(const QByteArray&)> send;
        std::function<std::optional<QByteArray>()> next;
        if (serial) {
            if (!peer.startSerialPair()) GTEST_SKIP() << "socat is not available";
            ASSERT_TRUE(peer.openHostSerial());
            start("ComPort=COM3\nNetRemote=1\nDelayInterval=3000\n[SerialPorts]\nCOM3=" +
                  peer.playerDevice().toUtf8() + "\n");
            send = [&](const QByteArray& m) { peer.sendPacket(m); };
            next = [&] { return peer.nextPacket(20000); };
        } else {
            ASSERT_TRUE(peer.listenTcp());
            start(QStringLiteral("ComPort=NET\nNetRemote=1\nAutoConnect=1\nNetAddr=localhost\n"
                                 "NetPort=%1\nDelayInterval=3000\n")
                      .arg(peer.tcpPort())
                      .toUtf8());
            ASSERT_TRUE(peer.waitForClient(20000));
            send = [&](const QByteArray& m) { peer.sendLine(m); };
            next = [&] { return peer.nextLine(20000); };
        }
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(dir.path("blue.png")));
        send("open" + dir.path("blue.png").toUtf8());
        ASSERT_EQ(next(), QByteArray("open 0"));

        send("bright100" + RS + "play" + RS + "infade100");
        ASSERT_TRUE(logShows("In: play")); // now in the 3 s play delay
        send("stop");
        ASSERT_TRUE(logShows("In: stop")) << "ran with no byte after it";
        EXPECT_FALSE(log().contains("In: infade")) << "inside the delay, before the fade-in";
        EXPECT_EQ(next(), QByteArray("pict"));
        send("which");
        EXPECT_EQ(next(), QByteArray("which0"));
    }
}

// Nobody stands at a network player's screen: an error is a log line and the
// "error" reply, never a box, and "close" closes at once.
TEST_F(ProgramTest, AMalformedNumberLeavesANetworkPlayerAnsweringAndCloseCloses) {
    startConnected();
    host.sendLine("gotox");
    EXPECT_EQ(host.nextLine(), QByteArray("error'x' is not a valid integer value"));
    ASSERT_TRUE(logShows("Error: 'x' is not a valid integer value"));
    host.sendLine("which");
    EXPECT_EQ(host.nextLine(), QByteArray("which0"));
    host.sendLine("loopy");
    EXPECT_EQ(host.nextLine(), QByteArray("error'y' is not a valid integer value"));
    host.sendLine("close");
    EXPECT_TRUE(ends()) << "no box held the close";
}

TEST_F(ProgramTest, FadeLengthsFromTheHost) {
    startConnected();
    host.sendLine("bright100");
    host.sendLine("xfade500"); // alone on a black screen: a fade-in of its length
    EXPECT_EQ(host.nextLine(), QByteArray("pict"));
    EXPECT_TRUE(log().contains("Fade for 500 ")) << log().toStdString();

    host.sendLine("stop");
    host.sendLine("bright100" + RS + "infade5000" + RS + "fade-100"); // away from black: it ends
    EXPECT_EQ(host.nextLine(), QByteArray("pict"));
}

TEST_F(ProgramTest, SigtermAndSigintCloseThePlayerAsCloseDoes) {
    struct Case {
        int signal;
        bool startupBox; // no host on the bus: "Tavrel NOT found!" waits at start
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signal << (c.startupBox ? " start-up box" : ""));
        TearDown();
        TestHost peer;
        if (c.startupBox) {
            start("ComPort=NONE\n");
            ASSERT_TRUE(
                WaitFor([&] { return QFile::exists(dir.path("TFormVelmora.Tavrel%20Video")); },
                        20000)); // its window is being made
        } else {
            ASSERT_TRUE(peer.listenTcp());
            start(QStringLiteral("ComPort=NET\nNetRemote=1\nAutoConnect=1\nNetAddr=localhost\n"
                                 "NetPort=%1\n")
                      .arg(peer.tcpPort())
                      .toUtf8());
            ASSERT_TRUE(peer.waitForClient(20000)); // its event loop runs
        }
        ::kill(pid_t(velmora.processId()), c.signal);
        ASSERT_TRUE(ends());
        EXPECT_EQ(velmora.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(velmora.exitCode(), 0);
        EXPECT_TRUE(log().contains("CloseQuery"));
        EXPECT_EQ(IniFile(dir.path("velmora.ini")).readString("Settings", "Brightadjust", "?"), "0")
            << "settings written";
    }
}

// The log goes where the settings say, else to the state folder, and never
// into the folder the program was started from.
TEST_F(ProgramTest, TheLogGoesToItsSettingsFolderOrTheStateFolderNeverTheCurrentOne) {
    workingDir = dir.path("started from");
    ASSERT_TRUE(QDir().mkpath(workingDir));
    env.insert("XDG_STATE_HOME", dir.path("state"));
    const struct {
        QByteArray setting;
        const char* log;
    } cases[] = {{"LogFolder=\n", "state/velmora/LogFile.txt"}, // none named
                 {"LogFolder=logs/player\n", "logs/player/LogFile.txt"},
                 {"LogFolder=" + dir.path("abs").toUtf8() + "\n", "abs/LogFile.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        TearDown();
        TestHost peer;
        ASSERT_TRUE(peer.listenTcp());
        start(c.setting + QStringLiteral("ComPort=NET\nNetRemote=1\nAutoConnect=1\n"
                                         "NetAddr=localhost\nNetPort=%1\n")
                              .arg(peer.tcpPort())
                              .toUtf8());
        ASSERT_TRUE(peer.waitForClient(20000));
        peer.sendLine("close");
        ASSERT_TRUE(ends());
        EXPECT_TRUE(dir.read(c.log).contains("CloseQuery")) << c.log;
        EXPECT_EQ(QDir(workingDir).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_FALSE(QFile::exists(dir.path("LogFile.txt")));
    }
}

TEST_F(ProgramTest, ABusFolderOthersCouldWriteInIsLeftForAPrivateOne) {
    // No runtime folder: the bus would go to the temporary folder.
    const QString folder = dir.path("tmp/tavrel-bus-" + QString::number(getuid()));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    env.remove("TAVREL_BUS_DIR");
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", dir.path("tmp"));
    startConnected();
    EXPECT_TRUE(logShows("Message bus folder " + folder + " is not this user's own"));
    EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing listens there";
    host.sendLine("which"); // the player works on
    EXPECT_EQ(host.nextLine(), QByteArray("which0"));
}
