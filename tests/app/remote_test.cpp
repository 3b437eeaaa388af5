// SPDX-License-Identifier: GPL-3.0-or-later
// Remote control from outside, through the program itself: a MIDI controller
// on a private JACK server.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackmidipeer.h"
#include "support/jackserver.h"
#include "support/oscflood.h"
#include "support/osctools.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/playback/showreport.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <mutex>
#include <vector>

namespace {

QString readLog(const TestDir& dir) {
    QFile log(dir.path("LogFile.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll());
}

bool waitForLog(const TestDir& dir, const QString& text, int count = 1) {
    return JackRecorder::waitFor([&] { return readLog(dir).count(text) >= count; }, 30000);
}

// Cues 1-4 play a long tone; cue 5 sends the MIDI message 91.3C.7F.
QString writeShow(const TestDir& dir) {
    const QString show = dir.path("show.cue");
    CueFile f;
    f.open(show, true);
    CueRecord r = newCueRecord(Settings());
    r.File = writeConstWav(dir, "tone.wav", 60 * 44100, 0.25f);
    for (int i = 0; i < 4; ++i) {
        r.Description = QString("Tone %1").arg(i + 1);
        f.write(i, r);
    }
    r.Description = "Note to the sound module";
    r.CueType = "6";
    r.File = "91.3c.7f";
    f.write(4, r);
    return show;
}

// Silence from now on: `cycles` cycles in a row without a sample.
bool staysSilent(JackRecorder& rec, int cycles) {
    return JackRecorder::waitFor(
        [&] { return rec.cycles() > std::max<int64_t>(rec.lastSoundCycle(), 0) + cycles; }, 30000);
}

} // namespace

TEST(MidiRemote, AControllerOnJackPlaysStopsAndRewindsCuesAndACueSendsItsNote) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = writeShow(dir);
    JackMidiPeer peer;
    ASSERT_TRUE(peer.ok());
    const QString ini = dir.path("tavrel.ini");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "AudioOutput", "jack");
    settings.writeString("Settings", "MidiSystem", "jack");
    settings.writeString("Settings", "MidiInPort", QString::fromStdString(peer.port("out")));
    settings.writeString("Settings", "MidiOutPort", QString::fromStdString(peer.port("in")));
    server.nameClientsIn(ini);
    settings.writeString("Settings", "MidiChannel", "2"); // cues may send on channel 1
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Audio output: JACK")) << readLog(dir).toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return peer.connect(); }, 30000))
        << readLog(dir).toStdString();
    JackRecorder rec(2);
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.connect(); }, 30000));
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.cycles() >= 8; }, 30000));
    ASSERT_EQ(rec.firstSoundCycle(), -1);

    // Note on 3 on the control channel, once the show is loaded (before that
    // notes are dropped): cue 3 plays and is heard.
    ASSERT_TRUE(waitForLog(dir, "Parsing Cue 1,")) << readLog(dir).toStdString();
    peer.send({0x91, 3, 0x7F});
    ASSERT_TRUE(waitForLog(dir, "Playing 3 ")) << readLog(dir).toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.firstSoundCycle() >= 0; }, 30000));

    // Controller 123 stops everything.
    peer.send({0xB1, 123, 0});
    EXPECT_TRUE(staysSilent(rec, 40));

    // The same note on channel 1 does nothing.
    rec.resetSound();
    peer.send({0x90, 3, 0x7F});
    const int64_t from = rec.cycles();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.cycles() >= from + 200; }, 30000));
    EXPECT_EQ(rec.firstSoundCycle(), -1);
    EXPECT_EQ(readLog(dir).count("Playing 3 "), 1);

    // Note off with velocity 64 stops the cue and rewinds it.
    peer.send({0x91, 2, 0x7F});
    ASSERT_TRUE(waitForLog(dir, "Playing 2 ")) << readLog(dir).toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.firstSoundCycle() >= 0; }, 30000));
    peer.send({0x81, 2, 64});
    EXPECT_TRUE(staysSilent(rec, 40));
    EXPECT_TRUE(waitForLog(dir, "Midi: cue 2 stopped and rewound")) << readLog(dir).toStdString();

    // The MIDI Output cue reaches the sound module as 90 3C 7F.
    peer.send({0x91, 5, 0x7F});
    ASSERT_TRUE(waitForLog(dir, "Playing 5 ")) << readLog(dir).toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return !peer.received().empty(); }, 30000))
        << readLog(dir).toStdString();
    EXPECT_EQ(peer.received()[0], (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// A controller started after tavrel is connected by its name, one restarted
// under the same name is connected again, and one missing at exit keeps its
// name in the settings file for the next start.
TEST(MidiRemote, AControllerThatComesLateOrRestartsIsConnectedByName) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = writeShow(dir);
    const QString ini = dir.path("tavrel.ini");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "MidiSystem", "jack");
    settings.writeString("Settings", "MidiInPort",
                         QString::fromStdString(testClientName("controller") + ":out"));
    settings.writeString("Settings", "MidiOutPort", "None");
    settings.writeString("Settings", "MidiChannel", "2");
    server.nameClientsIn(ini);
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Midi port missing")) << readLog(dir).toStdString();
    ASSERT_TRUE(waitForLog(dir, "Parsing Cue 1,")) << readLog(dir).toStdString();

    // A note is sent again until it arrives (a new client's first cycles
    // may pass before the connection is made).
    const auto playsCue = [&](JackMidiPeer& peer, int cue) {
        const QString played = QStringLiteral("Playing %1 ").arg(cue);
        return JackRecorder::waitFor(
            [&] {
                peer.send({0x91, uint8_t(cue), 0x7F});
                return JackRecorder::waitFor([&] { return readLog(dir).contains(played); }, 300);
            },
            30000);
    };
    {
        JackMidiPeer late;
        ASSERT_TRUE(late.ok());
        ASSERT_TRUE(waitForLog(dir, "Midi ports opened again")) << readLog(dir).toStdString();
        EXPECT_TRUE(playsCue(late, 3)) << readLog(dir).toStdString();
    }
    ASSERT_TRUE(waitForLog(dir, "Midi port went away")) << readLog(dir).toStdString();
    {
        JackMidiPeer restarted;
        ASSERT_TRUE(restarted.ok());
        // Found again by a later look, or at once when it is back before the
        // look that found it gone had reopened the ports.
        EXPECT_TRUE(playsCue(restarted, 2)) << readLog(dir).toStdString();
    }
    ASSERT_TRUE(waitForLog(dir, "Midi port went away", 2)) << readLog(dir).toStdString();

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(IniFile(ini).readString("Settings", "MidiInPort", ""),
              QString::fromStdString(testClientName("controller") + ":out"));
}

TEST(OscRemote, TheLiblosToolsCommandTheShowAndSeeItsCueBundleAndReplies) {
    if (QStandardPaths::findExecutable("oscsend").isEmpty() ||
        QStandardPaths::findExecutable("oscdump").isEmpty())
        GTEST_SKIP() << "oscsend/oscdump (liblo-tools) are not installed";
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.File = writeConstWav(dir, "tone.wav", 60 * 44100, 0.25f);
        for (int i = 0; i < 6; ++i) {
            r.Description = QString("Tone %1").arg(i + 1);
            r.TriggerKey = i == 5 ? 3 : 0;
            f.write(i, r);
        }
        r.TriggerKey = 0;
        r.Description = "Mixer scene";
        r.CueType = "9";
        r.File = "/mixer/scene 4";
        f.write(1, r);
    }
    const int listen = freePort(), out = freePort(), replies = freePort();
    const QString ini = dir.path("tavrel.ini");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "OSCListen", QString::number(listen));
    settings.writeString("Settings", "OSCSend", QString::number(out));
    settings.writeString("Settings", "OSCReply", QString::number(replies));
    OscDump cueDump(out), replyDump(replies);
    QProcess p;
    p.setWorkingDirectory(dir.root());
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "OSC: listening on port")) << readLog(dir).toStdString();
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();

    oscsend(listen, {"/tavrel", "ss", "goto 5", "play"});
    ASSERT_TRUE(waitForLog(dir, "Playing 5 ")) << readLog(dir).toStdString();

    // Another address, garbage and a datagram too large: nothing; then F3.
    oscsend(listen, {"/other", "s", "play 4"});
    QUdpSocket peer;
    peer.writeDatagram(QByteArray(37, '\x07'), QHostAddress::LocalHost, quint16(listen));
    peer.writeDatagram(QByteArray("#bundle\0\0\0\0\0\0\0\0\x01\x7f\xff\xff\xff", 20),
                       QHostAddress::LocalHost, quint16(listen));
    QByteArray big("/tavrel\0,s\0\0play 4\0\0", 20);
    big.append(QByteArray(64 * 1024 - 100 - big.size(), '\0'));
    peer.writeDatagram(big, QHostAddress::LocalHost, quint16(listen));
    oscsend(listen, {"/tavrel", "s", "f3"});
    ASSERT_TRUE(waitForLog(dir, "Playing 6 ")) << readLog(dir).toStdString();
    EXPECT_FALSE(readLog(dir).contains("Playing 4 ")) << readLog(dir).toStdString();
    EXPECT_TRUE(readLog(dir).contains("bytes dropped")) << readLog(dir).toStdString();

    // The OSC cue: /mixer with the one string "scene 4" (oscdump shows the
    // messages of a bundle as it shows single ones).
    oscsend(listen, {"/tavrel", "s", "play 2"});
    EXPECT_TRUE(cueDump.waitFor("/mixer s \"scene 4\"")) << cueDump.seen.toStdString();
    EXPECT_EQ(cueDump.seen.count("/mixer"), 1) << cueDump.seen.toStdString();

    EXPECT_TRUE(replyDump.waitFor("/tavrel/reply ss \"goto 5\" \"ok\""))
        << replyDump.seen.toStdString();
    EXPECT_TRUE(replyDump.waitFor("/tavrel/playing is 5 \"Tone 5\""))
        << replyDump.seen.toStdString();

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

// A remote sender's error never takes the keyboard: it is a notice, and the
// operator's play key on the main window fires the cue.
TEST(OscRemote, TheErrorNoticeLeavesThePlayKeyWorking) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.File = writeConstWav(dir, "tone.wav", 20 * 44100, 0.25f);
        r.Description = "Tone";
        f.write(0, r);
    }
    const int listen = freePort();
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "OSCListen", QString::number(listen));
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();

    oscsend(listen, {"/tavrel", "s", "Bogus"});
    ASSERT_TRUE(waitForLog(dir, "Notice: OSC message error: OSC message \"Bogus\""))
        << readLog(dir).toStdString();
    x.xdotool({"windowactivate", "--sync", main});
    x.xdotool({"windowfocus", "--sync", main});
    x.xdotool({"key", "Return"});
    EXPECT_TRUE(waitForLog(dir, "Playing 1 ")) << readLog(dir).toStdString();
    EXPECT_TRUE(x.xdotool({"search", "--onlyvisible", "--name", "OSC message error"}).isEmpty())
        << "no box";

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

// 10,000 OSC datagrams a second, unknown commands or "goto 1": the window
// still takes the play key, and each press fires a cue while the flood goes
// on; the log grows by its budgets only.
class OscFloodKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(OscFloodKeys, EveryPlayKeyFiresDuringTheFloodAndTheLogStaysSmall) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.File = writeConstWav(dir, "tone.wav", 30 * 44100, 0.25f);
        for (int i = 0; i < 12; ++i) {
            r.Description = QString("Tone %1").arg(i + 1);
            f.write(i, r);
        }
    }
    const int listen = freePort(), replies = freePort();
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "OSCListen", QString::number(listen));
    IniFile(ini).writeString("Settings", "OSCReply", QString::number(replies));
    OscPlayingListener started(replies);
    ASSERT_TRUE(started.ok());
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();
    x.xdotool({"windowactivate", "--sync", main});
    x.xdotool({"windowfocus", "--sync", main});

    const qint64 logBefore = QFileInfo(dir.path("LogFile.txt")).size();
    QElapsedTimer flooding;
    flooding.start();
    OscFlood flood(listen, oscStringMessage("/tavrel", GetParam()), 10000);
    QThread::msleep(1000); // the flood is on
    constexpr int Presses = 5;
    for (int i = 0; i < Presses; ++i) {
        x.xdotool({"key", "Return"});
        QThread::msleep(300);
    }
    // Fired while the flood still runs (it ran on for all 20 s before).
    QElapsedTimer t;
    t.start();
    while (int(started.started().size()) < Presses && t.elapsed() < 20000)
        QThread::msleep(50);
    const int fired = int(started.started().size());
    flood.stop();
    const double seconds = flooding.elapsed() / 1000.0;
    EXPECT_EQ(fired, Presses) << "of the presses during the flood, after " << seconds << " s";
    EXPECT_GT(flood.sent(), 10000);
    const qint64 grown = QFileInfo(dir.path("LogFile.txt")).size() - logBefore;
    EXPECT_LT(grown / seconds, 20000)
        << grown << " bytes in " << seconds << " s" << readLog(dir).right(3000).toStdString();

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(Commands, OscFloodKeys, ::testing::Values("hello", "goto 1"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Unknown" : "Goto1");
                         });

// Peers that connect, err and go, as at a show: a main player and a network
// player over TCP, 30 "error" replies from the network player, a lighting
// program that connects and goes. Under a window manager and without one,
// the play key fires the selected cue every time: nothing took the keyboard.
class PeersAndKeys : public ::testing::TestWithParam<bool> {};

TEST_P(PeersAndKeys, ThePlayKeyFiresEveryTimeWhilePeersConnectErrAndGo) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.File = writeConstWav(dir, "tone.wav", 30 * 44100, 0.25f);
        for (int i = 0; i < 6; ++i) {
            r.Description = QString("Tone %1").arg(i + 1);
            f.write(i, r);
        }
    }
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "VideoPort", "NET");
    IniFile(ini).writeString("Settings", "OSCListen", QString::number(freePort()));
    IniFile(ini).writeInteger("Settings", "LightPort", 5085);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    const auto port = [&](const char* key, int plus = 0) {
        return quint16(IniFile(ini).readInteger("Settings", key, 0) + plus);
    };
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    if (GetParam()) {
        ASSERT_TRUE(x.startWindowManager());
    }
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();
    ASSERT_TRUE(waitForLog(dir, "Waiting for Tavrel Lighting...")) << readLog(dir).toStdString();
    x.xdotool({"windowactivate", "--sync", main});
    x.xdotool({"windowfocus", "--sync", main});

    int fired = 0;
    const auto press = [&](const char* when) {
        x.xdotool({"key", "Return"});
        ++fired;
        // The selection stays on cue 1 (no Adv): each press plays it again.
        EXPECT_TRUE(waitForLog(dir, "Playing 1 ", fired)) << when << "\n"
                                                          << readLog(dir).toStdString();
    };
    QTcpSocket mainPlayer, netPlayer, lighting;
    mainPlayer.connectToHost(QHostAddress::LocalHost, port("NetPort"));
    ASSERT_TRUE(mainPlayer.waitForConnected(10000));
    ASSERT_TRUE(waitForLog(dir, "Main Video player is Connected.")) << readLog(dir).toStdString();
    press("after the main player connected");

    netPlayer.connectToHost(QHostAddress::LocalHost, port("NetVideo"));
    ASSERT_TRUE(netPlayer.waitForConnected(10000));
    ASSERT_TRUE(waitForLog(dir, "connected from")) << readLog(dir).toStdString();
    for (int i = 0; i < 30; ++i)
        netPlayer.write("errorNo file\r\n");
    netPlayer.flush();
    ASSERT_TRUE(waitForLog(dir, "Check Net Video: #1 Player reports: No file (16 times)"))
        << readLog(dir).toStdString();
    press("after 30 errors of a network player");

    lighting.connectToHost(QHostAddress::LocalHost, port("LightListenPort"));
    ASSERT_TRUE(lighting.waitForConnected(10000));
    ASSERT_TRUE(waitForLog(dir, "Tavrel Lighting is Connected.")) << readLog(dir).toStdString();
    press("after the lighting program connected");
    lighting.disconnectFromHost();
    ASSERT_TRUE(waitForLog(dir, "Tavrel Lighting is Disconnected!")) << readLog(dir).toStdString();
    press("after the lighting program went");

    for (const char* box : {"Network Communications", "Check Net Video"})
        EXPECT_TRUE(x.xdotool({"search", "--onlyvisible", "--name", box}).isEmpty()) << box;
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PeersAndKeys, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "NoManager"; });

// A network main player that connects while the show is still loading, as
// velmora does at start-up: the notice does not hold the load, the show opens
// and its first GO plays.
TEST(NetworkPlayer, ConnectingDuringTheStartDoesNotHoldTheShow) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    ASSERT_TRUE(writeTestShow(show, 2, [&](int, CueRecord& r) {
        r.File = writeConstWav(dir, "tone.wav", 5 * 44100, 0.25f);
    }));
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "VideoPort", "NET");
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    QTcpSocket player; // as early as the program listens
    const quint16 port = quint16(IniFile(ini).readInteger("Settings", "NetPort", 0));
    ASSERT_TRUE(JackRecorder::waitFor(
        [&] {
            player.abort();
            player.connectToHost(QHostAddress::LocalHost, port);
            return player.waitForConnected(200);
        },
        30000));
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();
    ASSERT_TRUE(waitForLog(dir, "Main Video player is Connected.")) << readLog(dir).toStdString();
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty()) << "the show did not open";
    EXPECT_TRUE(
        x.xdotool({"search", "--onlyvisible", "--name", "Network Communications"}).isEmpty());
    x.xdotool({"windowfocus", "--sync", main});
    x.xdotool({"key", "Return"});
    EXPECT_TRUE(waitForLog(dir, "Playing 1 ")) << readLog(dir).toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

// The port menus list the ports there are, without the program's own, with
// the chosen one checked; a choice is kept in the settings.
TEST(MidiRemote, ThePortMenusListTheJackPortsAndKeepTheChoice) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    JackMidiPeer peer;
    ASSERT_TRUE(peer.ok());
    TestDir dir;
    const QString savedCwd = QDir::currentPath();
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "MidiSystem", "jack");
    const QString controllerOut = QString::fromStdString(peer.port("out"));
    const QString controllerIn = QString::fromStdString(peer.port("in"));
    IniFile(ini).writeString("Settings", "MidiInPort", controllerOut);
    server.nameClientsIn(ini);
    TTavrelForm form(ini);
    // Until a menu opens, no client lists the ports: one is made for the
    // chosen input alone.
    const auto clients = [&] {
        QStringList names;
        for (const char* c : {"-midi-in", "-midi-out"})
            if (peer.clientThere(server.clientName("tavrel").toStdString() + c)) names << c;
        return names;
    };
    EXPECT_EQ(clients(), QStringList({"-midi-in"}));
    const auto items = [&](const char* name) {
        QMenu* menu = form.findChild<QMenu*>(name);
        emit menu->aboutToShow();
        QStringList list, checked;
        for (QAction* a : menu->actions()) {
            list << a->text();
            if (a->isChecked()) checked << a->text();
        }
        return std::pair(list, checked);
    };
    const auto [ins, inChecked] = items("midiInMenu");
    EXPECT_EQ(ins, QStringList({"None", controllerOut}));
    EXPECT_EQ(inChecked, QStringList({controllerOut}));
    const auto [outs, outChecked] = items("midiOutMenu");
    EXPECT_EQ(outs, QStringList({"None", controllerIn}));
    EXPECT_EQ(outChecked, QStringList({"None"}));

    form.findChild<QMenu*>("midiOutMenu")->actions()[1]->trigger();
    EXPECT_EQ(form.settings().MidiOutPort, controllerIn);
    EXPECT_EQ(items("midiOutMenu").second, QStringList({controllerIn}));
    form.findChild<QMenu*>("midiInMenu")->actions()[0]->trigger();
    EXPECT_EQ(form.settings().MidiInPort, "None");
    form.close();
    QDir::setCurrent(savedCwd);
}

// A show with cues that cannot play: a file gone after the show was opened,
// and a file that is no sound. GO on them, by the play key and by OSC
// "play N", tells the operator in the notice area and the log, opens no box
// and moves the list on, so that the next GO plays the next cue, which
// sounds. Under a window manager and without one.
class BrokenCues : public ::testing::TestWithParam<bool> {};

TEST_P(BrokenCues, AGoOnACueThatCannotPlayOpensNoBoxAndTheNextGoPlays) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    const QString tone = writeConstWav(dir, "tone.wav", 30 * 44100, 0.25f);
    const QString gone = writeConstWav(dir, "gone.wav", 44100, 0.25f);
    const QString noSound = dir.write("bad.wav", "not a sound");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        const QString files[] = {tone, gone, tone, noSound, tone};
        for (int i = 0; i < 5; ++i) {
            r.Description = QString("Cue %1").arg(i + 1);
            r.File = files[i];
            r.CueType = "2";
            r.Advance = i < 2 ? "2" : "0"; // cues 1 and 2 move the list on as they start
            f.write(i, r);
        }
    }
    const int listen = freePort();
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "OSCListen", QString::number(listen));
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    if (GetParam()) {
        ASSERT_TRUE(x.startWindowManager());
    }
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("TAVREL_PLAYING_TRACE", dir.path("panel.trace")); // the Playing panel's lines
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();
    ASSERT_TRUE(waitForLog(dir, "OSC: listening on port")) << readLog(dir).toStdString();
    ASSERT_TRUE(QFile::remove(gone)); // cue 2 loses its file during the show
    x.xdotool({"windowactivate", "--sync", main});
    x.xdotool({"windowfocus", "--sync", main});
    const auto noBox = [&](const char* when) {
        for (const char* box : {"Missing Sound File", "Sound File problem"})
            EXPECT_TRUE(x.xdotool({"search", "--onlyvisible", "--name", box}).isEmpty())
                << box << " " << when;
    };

    x.xdotool({"key", "Return"}); // cue 1 plays; cue 2 is selected and told missing
    ASSERT_TRUE(waitForLog(dir, "Notice: Missing Sound File")) << readLog(dir).toStdString();
    x.xdotool({"key", "Return"}); // cue 2 cannot play: the list moves on
    ASSERT_TRUE(waitForLog(dir, "Notice: Missing Sound File: Cue 2 cannot play"))
        << readLog(dir).toStdString();
    noBox("after GO on the missing file");
    const auto failedInPanel = [&](int cue) { // cue|kind "failed"|...
        return QString::fromUtf8(dir.read("panel.trace")).contains(QString("\n%1|5|").arg(cue));
    };
    EXPECT_TRUE(failedInPanel(2)) << dir.read("panel.trace").toStdString();
    x.xdotool({"key", "Return"});
    ASSERT_TRUE(waitForLog(dir, "GO record: cue 3 sounds")) << readLog(dir).toStdString();

    oscsend(listen, {"/tavrel", "s", "play 4"});
    ASSERT_TRUE(waitForLog(dir, "Notice: Sound File problem: Cue 4 cannot play"))
        << readLog(dir).toStdString();
    noBox("after OSC play on the cue that is no sound");
    EXPECT_TRUE(failedInPanel(4)) << dir.read("panel.trace").toStdString();
    oscsend(listen, {"/tavrel", "s", "play 5"});
    ASSERT_TRUE(waitForLog(dir, "GO record: cue 5 sounds")) << readLog(dir).toStdString();
    EXPECT_EQ(x.xdotool({"getwindowfocus"}), QString::number(main.toULongLong()));

    // The show report tells the GOs that failed from those that sounded.
    QStringList report;
    for (const GoRecord& r : readShowReport(dir.path(ShowReportWriter::FileName)))
        report << QString("%1 %2 %3").arg(r.cue).arg(r.role).arg(r.delayMs >= 0);
    EXPECT_EQ(report, QStringList({"1 Independent 1", "2 failed 0", "3 Independent 1", "4 failed 0",
                                   "5 Independent 1"}));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, BrokenCues, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "NoManager"; });
