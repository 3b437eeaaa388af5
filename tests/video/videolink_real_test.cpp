// SPDX-License-Identifier: GPL-3.0-or-later
// Video cues played by the real velmora program over the real links: TCP,
// the local bus, a serial line through a socat pty pair, and network players
// chosen by a cue's mask.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "playback/playbackfixture.h"
#include "support/velmoraprocess.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/control/videoplayers.h"
#include "tavrel/control/videotransport.h"
#include "velmora/testhost.h"

#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Player = VideoTransport::Player;

// Runs the cues on an engine of its own, driven by Qt's clock, because real programs need real
// time. A test calls make() first, opens the servers or port it needs, starts the players, waits
// for their link and then loads a show.
class RealVideoTest : public PlaybackTest {
protected:
    RealVideoTest() {
        // Puts the local bus in the test's own folder, so that players started elsewhere are not
        // found. It is set before a transport or player exists, and players started later inherit
        // it.
        qputenv("TAVREL_BUS_DIR", dir.root().toUtf8());
        // The first of six free ports. The main player's port is the base itself, and the network
        // players' ports start at base + 2.
        base = FreePorts(6);
        clip = makeClip("red.mp4", 2);
    }
    ~RealVideoTest() override {
        // The engine goes first, so it is no longer there to act on cues while the remaining
        // players are being ended.
        qtEngine.reset();
        // A player that the code under test started and a failed test left
        // running (it would hold the test runner's output open until killed).
        if (const int left = EndPlayersOnBus(dir.root(), 10000))
            std::printf("RealVideoTest: ended %d video player(s) still running 10 s after the "
                        "test\n",
                        left);
    }
    QString makeClip(const QString& name, int seconds) {
        const QString path = dir.path(name);
        // A plain red picture of 160x120 at 25 frames a second; two seconds make 50 frames. The
        // outcome is not checked here, so some tests assert that the file exists.
        ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=red:s=160x120:r=25:d=%1").arg(seconds),
                "-pix_fmt", "yuv420p", path});
        return path;
    }
    // Builds the chain from the links up to the engine: transport, control, then engine. The ports
    // and the listening address are overwritten, whatever the given configuration holds.
    void make(VideoTransport::Config config = {}) {
        config.NetPort = base;
        config.NetVideo = base + 2;
        config.ListenAddress = QHostAddress::LocalHost;
        transport = std::make_unique<VideoTransport>(config);
        // The host window is on the local bus for the program's whole life: a
        // main player looks for it over TCP too.
        EXPECT_TRUE(transport->listenBus("Tavrel"));
        control = std::make_unique<VideoControl>(*transport, data, view, qtTimers);
        // Leads the replies of the players into the control. The connection below only keeps a
        // copy for the tests to search.
        ConnectReplies(*transport, *control, transport.get());
        QObject::connect(transport.get(), &VideoTransport::reply,
                         [this](Player p, const QString& text) {
                             replies.append({p, text});
                         });
        PlaybackLinks links{&midi, &lighting, &osc, &power, control.get()};
        qtEngine =
            std::make_unique<PlaybackEngine>(*engine, *channels, data, view, qtTimers, links);
        // The engine already points to the control; this gives the control its way back, for
        // colours, faults and advances.
        control->attach(qtEngine.get());
    }
    // Without further arguments there is no slave link; a slave needs both a port name and the
    // device behind it.
    static VideoTransport::Config links(const QString& videoPort, const QString& slavePort = "NONE",
                                        const QString& slaveDevice = {}) {
        VideoTransport::Config c;
        c.VideoPort = videoPort;
        c.SlavePort = slavePort;
        c.SlaveDevice = slaveDevice;
        return c;
    }
    // Advance "1" lets the end of a main or network cue move the selection on, which the tests use
    // to see that the end arrived.
    CueFields videoCue(const QString& file, const QString& type = "4") {
        return {{Col::File, file},  {Col::CueType, type}, {Col::Advance, "1"}, {Col::VideoX, "0"},
                {Col::VideoY, "0"}, {Col::VideoW, "160"}, {Col::VideoH, "120"}};
    }
    void loadShow(std::vector<CueFields> rows) {
        // A closing row is added so that the last video has a row to advance to. The vector is
        // taken by value, so the caller's list stays as it was.
        rows.push_back({{Col::File, "0"}});
        load(rows);
        std::array<int, PlaybackEngine::TriggerKeys> none;
        // -1 in each slot means that no trigger key is assigned.
        none.fill(-1);
        qtEngine->showLoaded(none, false, true);
    }
    void loadShow() { loadShow({videoCue(clip + ";0")}); }
    void selectRow(int row) {
        // The view is moved first and the engine told afterwards; gridSelect is what prepares the
        // cue and sends the opening.
        view.selectRow(row);
        qtEngine->gridSelect(row);
    }
    // Prepares and fires a row, then follows it to its end.
    void playToTheEnd(int row = 0) {
        // Follows the main player's state only, so it does not suit slave or network cues. The row
        // after the given one must exist, as the selection is expected to move there.
        selectRow(row);
        EXPECT_TRUE(control->main().Opened) << "the player answered \"open\" within 4 s";
        EXPECT_FALSE(qtEngine->st.CueFault);
        qtEngine->btnPlayClick();
        EXPECT_TRUE(WaitFor([&] { return colourOf(row) == Colours::Green; }, 20000))
            << "\"pict\" turns the row green";
        EXPECT_TRUE(WaitFor([&] { return control->main().Done; }, 20000));
        EXPECT_EQ(colourOf(row), TypeColours::Purple);
        EXPECT_TRUE(WaitFor([&] { return qtEngine->st.SelRow == row + 1; }, 5000))
            << "Adv at End moves on";
    }
    bool told(const QString& text) const {
        return std::any_of(dialogs.notices.begin(), dialogs.notices.end(),
                           [&](const DialogMessage& m) { return m.text == text; });
    }
    bool repliedFrom(Player p, const QString& text) const {
        return std::any_of(replies.begin(), replies.end(),
                           [&](const auto& r) { return r.first == p && r.second == text; });
    }

    int base = 0;
    QString clip;
    // Runs on Qt's clock, unlike the fixture's own timers. Declared before the control and the
    // engine, which both use it and are destroyed before it.
    TimerList qtTimers{TimerList::Clock::Qt};
    std::unique_ptr<VideoTransport> transport;
    // Holds a reference to the transport above, and the engine below holds a pointer to the
    // control. The order of these members therefore makes each one go before what it depends on.
    std::unique_ptr<VideoControl> control;
    std::unique_ptr<PlaybackEngine> qtEngine;
    QList<std::pair<Player, QString>> replies;
};

long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // The line reads like "VmRSS:   51200 kB": past the six characters of the label and the
    // spaces, the first word is the size, 51200. If the file or the line is missing the result is
    // 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

TEST_F(RealVideoTest, AVideoCuePlaysOnVelmoraOverTheNetworkToItsEnd) {
    // A base of 0 would mean that no free ports were found.
    ASSERT_NE(base, 0);
    ASSERT_TRUE(QFile::exists(clip));
    make(links("NET"));
    // The servers listen before the player starts, since it is the player that connects to them.
    ASSERT_TRUE(transport->startServers());
    Velmora velmora(dir, "main", MainNetPlayer(base));
    ASSERT_TRUE(WaitFor([&] { return transport->MainConnected(); }, 20000));
    loadShow();
    playToTheEnd();

    // A file the player cannot render: its "error" refuses the cue.
    clip = dir.write("broken.mp4", "not a video");
    loadShow();
    // Selecting is enough: the player reports the error on opening, before anything is fired. The
    // reply arrives later, hence the wait for the fault.
    qtEngine->gridSelect(0);
    EXPECT_TRUE(WaitFor([&] { return qtEngine->st.CueFault; }, 20000));
    EXPECT_TRUE(
        std::any_of(dialogs.notices.begin(), dialogs.notices.end(),
                    [](const DialogMessage& m) { return m.title == "Check Host Computer"; }));
}

TEST_F(RealVideoTest, AVideoCuePlaysOnVelmoraOverTheLocalBus) {
    ASSERT_TRUE(QFile::exists(clip));
    make(links("WINDOWS"));
    Velmora velmora(dir, "main", "ComPort=NONE\n");
    // No server is started here; the player is ready once its window name answers on the bus.
    ASSERT_TRUE(WaitFor(
        [] { return LocalBus::answers(LocalBus::windowName("TFormVelmora", "Tavrel Video")); },
        20000));
    loadShow();
    playToTheEnd();
}

TEST_F(RealVideoTest, AKilledPlayerIsToldAndARestartedOnePlaysTheNextCue) {
    make(links("NET"));
    ASSERT_TRUE(transport->startServers());
    Velmora velmora(dir, "main", MainNetPlayer(base));
    ASSERT_TRUE(WaitFor([&] { return transport->MainConnected(); }, 20000));
    // Rows 0 and 2 are videos with a plain row between them; loadShow adds row 3, where the last
    // one advances to.
    loadShow({videoCue(clip + ";0"), {{Col::File, "0"}}, videoCue(clip + ";0")});
    selectRow(0);
    qtEngine->btnPlayClick();
    ASSERT_TRUE(WaitFor([&] { return colourOf(0) == Colours::Green; }, 20000));

    velmora.kill();
    // The spaces at the end belong to the message, as told() compares the whole text.
    ASSERT_TRUE(WaitFor([&] { return told("Main Video player is Disconnected!     "); }));
    // The port has to be open again after the loss, otherwise the restarted player could not
    // connect.
    EXPECT_TRUE(transport->isListening(Player::Main));
    selectRow(1); // the list goes on without the player
    EXPECT_EQ(qtEngine->st.SelRow, 1);

    velmora.start();
    ASSERT_TRUE(WaitFor([&] { return transport->MainConnected(); }, 20000));
    playToTheEnd(2);
}

TEST_F(RealVideoTest, TimePointsHoldThePlayerUntilResumedAndStopItAtTheLast) {
    // Twelve seconds are 120 tenths, well past the last point at 90. The stop can then be told
    // from the natural end of the clip.
    const QString longer = makeClip("long.mp4", 12);
    make(links("NET"));
    ASSERT_TRUE(transport->startServers());
    Velmora velmora(dir, "main", MainNetPlayer(base));
    ASSERT_TRUE(WaitFor([&] { return transport->MainConnected(); }, 20000));
    loadShow({videoCue(longer + ";0,30,60,90")});
    selectRow(0);
    qtEngine->btnPlayClick();
    for (int point : {30, 60}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(WaitFor([&] { return control->main().Held; }, 20000));
        EXPECT_GE(control->main().Pos, point);
        // The player runs on while its report travels, so the hold may come up to a second late:
        // for the point 30, anything from 30 to 39 is accepted.
        EXPECT_LT(control->main().Pos, point + 10) << "held where the point is";
        EXPECT_EQ(colourOf(0), Colours::Green);
        const int held = control->main().Pos;
        // A paused player reports no new position.
        EXPECT_FALSE(WaitFor([&] { return control->main().Pos > held + 3; }, 1000));
        qtEngine->dvdResume();
        EXPECT_FALSE(control->main().Held);
        ASSERT_TRUE(WaitFor([&] { return control->main().Pos > held + 3; }, 20000)) << "resumed";
    }
    ASSERT_TRUE(WaitFor([&] { return colourOf(0) == TypeColours::Purple; }, 20000));
    EXPECT_FALSE(qtTimers.active(VideoControl::MainTimer));
    EXPECT_FALSE(control->main().Held);
    EXPECT_GE(control->main().Pos, 90);
    EXPECT_LT(control->main().Pos, 110) << "stopped at the last point, not at the clip's end";
}

TEST_F(RealVideoTest, ANetworkCueReachesOnlyThePlayersOfItsMask) {
    make(links("NET"));
    ASSERT_TRUE(transport->startServers());
    std::vector<std::unique_ptr<Velmora>> players;
    for (int n = 1; n <= 3; ++n)
        players.push_back(std::make_unique<Velmora>(dir, QStringLiteral("net%1").arg(n),
                                                    NetworkPlayer(base + 2, n - 1)));
    // Player 2 is waited for too. Its silence later then comes from the mask and not from a
    // missing link.
    ASSERT_TRUE(WaitFor(
        [&] {
            return transport->NetConnected(1) && transport->NetConnected(2) &&
                   transport->NetConnected(3);
        },
        30000));
    // A clip with capitals in its path, named as it is and, as a show written
    // on Windows names it, in lower case: the players look names up exactly
    // and are sent the file as it is on disk.
    const QString capitals = makeClip("Net Clip.MP4", 2);
    // The second name is the whole path in lower case, folders included.
    for (const QString& named : {capitals, capitals.toLower()}) {
        SCOPED_TRACE(named.toStdString());
        // Otherwise the "pict" and "done" of the first name would satisfy the waits for the
        // second.
        replies.clear();
        CueFields cue = videoCue(named + ";0", "8");
        // 5 is 1 + 4, the bits of players 1 and 3.
        cue[Col::NetPorts] = "5";
        loadShow({cue});
        selectRow(0);
        EXPECT_EQ(control->NetOpenSum, 5) << "players 1 and 3 opened the clip";
        qtEngine->btnPlayClick();
        ASSERT_TRUE(WaitFor(
            [&] {
                return repliedFrom(VideoTransport::NetPlayer(1), "pict") &&
                       repliedFrom(VideoTransport::NetPlayer(3), "pict");
            },
            20000));
        ASSERT_TRUE(WaitFor(
            [&] {
                return repliedFrom(VideoTransport::NetPlayer(1), "done") &&
                       repliedFrom(VideoTransport::NetPlayer(3), "done");
            },
            20000));
        EXPECT_FALSE(std::any_of(replies.begin(), replies.end(), [](const auto& r) {
            return r.second.startsWith("error");
        })) << "no player missed the file";
    }
    // Covers the replies since the last clear, those of the lower-case name.
    EXPECT_TRUE(std::none_of(replies.begin(), replies.end(), [](const auto& r) {
        return r.first == VideoTransport::NetPlayer(2);
    })) << "player 2 got nothing to answer";
    EXPECT_EQ(colourOf(0), TypeColours::NetworkVideoPink);
}

TEST_F(RealVideoTest, ASlaveCueGoesOverTheSerialLine) {
    TestHost pair; // a socat pty pair: one end for each program
    if (!pair.startSerialPair()) GTEST_SKIP() << "socat is not available";
    make(links("NET", "COM3", pair.hostDevice()));
    // Both programs call the port COM3, but each maps it to its own end of the pair.
    Velmora velmora(dir, "slave",
                    "ComPort=COM3\nNetRemote=1\n[SerialPorts]\nCOM3=" +
                        pair.playerDevice().toUtf8());
    ASSERT_TRUE(transport->openSlavePort());
    CueFields cue = videoCue(clip + ";0", "5");
    // Advance "7" is the end advance for a slave cue; videoCue() sets "1".
    cue[Col::Advance] = "7";
    loadShow({cue});
    // The player opens its end of the line when it has started.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Selecting again sends a new "open". An opening sent before the player has its end of
            // the line open may go unanswered, so a single select would not do.
            selectRow(0);
            return control->slave().Opened;
        },
        30000));
    qtEngine->btnPlayClick();
    ASSERT_TRUE(WaitFor([&] { return colourOf(0) == Colours::Green; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return control->slave().Done; }, 20000));
    EXPECT_EQ(colourOf(0), TypeColours::SlaveVideoViolet);
    EXPECT_TRUE(WaitFor([&] { return qtEngine->st.SelRow == 1; }, 5000))
        << "Adv at End (slave) moves on";
    EXPECT_FALSE(control->main().Done) << "the main player's marks are its own";
}

TEST_F(RealVideoTest, AFloodOfPositionReportsNeitherStallsTheListNorGrowsMemory) {
    make(links("NET"));
    ASSERT_TRUE(transport->startServers());
    // A peer that reports its position 10,000 times a second for 3 s, from a
    // thread of its own.
    std::atomic<bool> connected{false}, finished{false};
    std::thread flood([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(base));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            connected = true;
            // One hundred reports, 1000 to 1099, written as one block. A block each 10 ms gives
            // 10,000 a second, and 300 blocks give 30,000 reports in about 3 s.
            QByteArray burst;
            for (int i = 0; i < 100; ++i)
                burst += QByteArray::number(1000 + i) + "\r\n";
            for (int tick = 0; tick < 300; ++tick) {
                if (::write(fd, burst.constData(), size_t(burst.size())) < 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A value outside 1000 to 1099, so finding it as the position shows that the end of
            // the stream was reached.
            const QByteArray last = "4321\r\n";
            (void)::write(fd, last.constData(), size_t(last.size()));
        }
        // Set after a failed connection as well, so the waits on the main thread end in either
        // case.
        finished = true;
        ::close(fd);
    });
    ASSERT_TRUE(WaitFor([&] { return transport->MainConnected() || finished; }, 20000));
    ASSERT_TRUE(connected);
    loadShow({{{Col::File, "0"}}, {{Col::File, "0"}}, {{Col::File, "0"}}});
    // Taken after the show is loaded, so that only growth during the flood is counted.
    const long before = residentKiB();
    // The list goes on being selected while the reports pour in.
    int selections = 0;
    while (!finished) {
        selectRow(selections++ % 3);
        ASSERT_TRUE(qtEngine->st.SelectReady);
        // The condition never holds; the call serves to process events for 50 ms, which is when
        // the reports are handled. Without it the selections would run with no reports between
        // them.
        WaitFor([] { return false; }, 50);
    }
    flood.join();
    EXPECT_GT(selections, 5);
    EXPECT_TRUE(WaitFor([&] { return control->main().Pos == 4321; }, 20000))
        << "every report handled, the last one last";
    // The limit is 64 MiB, given in KiB as residentKiB() returns it.
    EXPECT_LT(residentKiB() - before, 64 * 1024) << "the reports were not kept";
}

TEST_F(RealVideoTest, PlayersAreStartedOnceResetWhenRunningAndClosedForAnotherShow) {
    // A copy of the program in the test's folder reads the settings beside it and writes its log
    // there, where playerLog looks for it.
    const QString folder = dir.path("programs");
    QDir().mkpath(folder);
    QFile::copy(QStringLiteral(VELMORA_BIN), folder + "/velmora");
    QFile::setPermissions(folder + "/velmora", QFile::ReadOwner | QFile::ExeOwner);
    QFile ini(folder + "/velmora.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nComPort=NONE\nLogging=1\nLogFolder=.\n");
    ini.close();
    VideoTransport::Config config = links("WINDOWS");
    config.NetPort = base;
    config.NetVideo = base + 2;
    config.ListenAddress = QHostAddress::LocalHost;
    VideoPlayers players(config, folder);
    // Closes the players when the test ends, also when a failed assertion leaves it early.
    // Declared after the players object, so it runs while that object still exists.
    const std::unique_ptr<VideoPlayers, void (*)(VideoPlayers*)> atExit(
        &players, [](VideoPlayers* p) { p->closeAtExit(); });
    players.startServers();
    const auto window = [] {
        return LocalBus::answers(LocalBus::windowName("TFormVelmora", "Tavrel Video"));
    };
    const auto playerLog = [&] { return QString::fromLocal8Bit(dir.read("programs/LogFile.txt")); };

    // The first flag asks for the main player, the second for the slave.
    players.startVideoPlayers(true, false);
    // Checked without a wait, because the call above is meant to return only once the player
    // answers.
    ASSERT_TRUE(window()) << "started and waited for";
    EXPECT_TRUE(players.transport().MainLinked());
    EXPECT_TRUE(dialogs.messages.empty());

    players.startVideoPlayers(true, false); // the next show: the running copy is reset
    // The log shows that the command reached the running copy; the next check shows that this copy
    // was not closed and replaced.
    EXPECT_TRUE(WaitFor([&] { return playerLog().contains("In: reset"); }));
    EXPECT_FALSE(playerLog().contains("Form Destroy.")) << "the same copy goes on";

    players.closeVideoPlayers(); // another show opens
    EXPECT_TRUE(WaitFor([&] { return !window(); }, 10000));
    EXPECT_TRUE(players.transport().VHandle().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return playerLog().contains("Form Destroy."); }));
}

// The processes running the program at this path (a copy of the test's own).
static std::vector<pid_t> processesOf(const QString& program) {
    std::vector<pid_t> pids;
    // Links under /proc resolve to the real path, so the wanted path is resolved in the same way
    // before comparing.
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        // Entries that are not numbers are no processes; the conversion reports this through the
        // flag.
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() == wanted)
            pids.push_back(pid);
    }
    return pids;
}

// With no slave/ copy beside it (an installed bin/), the slave player is the
// program itself started as the slave: its own settings file under slave/,
// made with the slave's window name, so it answers as "Slave Video" beside
// the main player.
TEST_F(RealVideoTest, TheSlaveIsThePlayerStartedAsTheSlaveWhenNoSlaveCopyLiesBesideIt) {
    const QString folder = dir.path("programs");
    QDir().mkpath(folder);
    const QString program = folder + "/velmora";
    QFile::copy(QStringLiteral(VELMORA_BIN), program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    VideoTransport::Config config = links("WINDOWS");
    config.NetPort = base;
    config.NetVideo = base + 2;
    config.ListenAddress = QHostAddress::LocalHost;
    VideoPlayers players(config, folder);
    players.startServers();
    const auto slaveWindow = [] {
        return LocalBus::answers(LocalBus::windowName("TFormVelmora", "Slave Video"));
    };
    players.startVideoPlayers(false, true);
    // Kept in a variable and checked with EXPECT, so that a slave that is late or missing still
    // leads to the clean-up below.
    const bool up = WaitFor(slaveWindow, 20000);
    EXPECT_TRUE(up) << "the slave did not come up";
    // The slave's settings carry its window name, under which it is found on the bus.
    EXPECT_EQ(IniFile(folder + "/slave/velmora.ini").readString("Settings", "Name", ""),
              "Slave Video");
    EXPECT_FALSE(QFileInfo::exists(folder + "/velmora.ini")) << "the main player's file is its own";
    // The slave this test started ends as the desktop would end it.
    for (const pid_t pid : processesOf(program))
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return processesOf(program).empty(); }, 10000));
}
