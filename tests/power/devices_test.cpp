// SPDX-License-Identifier: GPL-3.0-or-later
// The interface kit, the lighting link and the DVD stop with the playback
// engine: a kit the test presses, a real TCP client as the lighting program.
#include "playback/playbackfixture.h"
#include "power/fakeinterfacekit.h"
#include "support/loginto.h"
#include "tavrel/control/lightingserver.h"
#include "tavrel/control/powerconnection.h"

#include <QTcpSocket>
#include <QThread>

namespace {

struct RecordingDvd : DvdPlayer {
    int stops = 0;
    void stopDvd() override { ++stops; }
};

// The engine with the devices under test as its links.
class DeviceTest : public PlaybackTest {
protected:
    DeviceTest() {
        lighting.done = [this] { pb->lightingDone(); };
        power.attach(nullptr);
        pb.reset();
        PlaybackLinks links{&midi, &lighting, &osc, &power, nullptr, &dvd};
        pb = std::make_unique<PlaybackEngine>(*engine, *channels, data, view, timers, links);
        power.attach(pb.get());
        // Waits inside the engine let the sockets work too.
        timers.setPump([this](int ms) {
            run(ms);
            QCoreApplication::processEvents();
            if (duringWait) duringWait();
        });
    }

    // A lighting program connected to the server.
    bool connectClient() {
        if (!lighting.start()) return false;
        client.connectToHost(QHostAddress::LocalHost, lighting.port());
        return waitFor([&] { return lighting.LightConnected(); });
    }
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return done();
    }
    QByteArray lineFromServer() {
        waitFor([&] { return client.canReadLine(); });
        return client.readLine();
    }

    FakeInterfaceKit kit;
    PowerConnection power{nullptr, &kit};
    LightingServer lighting{0, QHostAddress::LocalHost};
    RecordingDvd dvd;
    QTcpSocket client;
    std::function<void()> duringWait;
};

// Input 0 is trigger key 13 (I1): pressed it plays its cue unless that
// plays; released it stops it.
TEST_F(DeviceTest, KitInputsPlayAndStopTheirCues) {
    load({{{Col::File, indexWav("i1.wav", 5)}, {Col::CueType, "2"}, {Col::TriggerKey, "13"}},
          {{Col::File, constWav("other.wav", 5)}, {Col::CueType, "2"}}});
    select(1);
    power.openKit();
    kit.plugIn();
    kit.press(1); // no cue on I2
    EXPECT_FALSE(playing(0));
    kit.press(0);
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(1));
    EXPECT_EQ(pb->st.SelRow, 1) << "the list goes back to the operator's row";
    run(500);
    const int entries = int(view.log.size());
    kit.press(0);
    EXPECT_EQ(view.log.size(), entries) << "a press while the cue plays does nothing";
    run(500);
    EXPECT_NEAR(double(sourceFrameAt(990)), 0.99 * 44100, 441) << "the cue was not restarted";
    kit.release(0);
    EXPECT_FALSE(playing(0));
}

TEST_F(DeviceTest, TheKitComingAndGoingIsShown) {
    bool options = false;
    power.powerOptions = [&](bool on) { options = on; };
    power.choose("USB");
    EXPECT_TRUE(kit.opened);
    EXPECT_FALSE(options);
    kit.plugIn();
    EXPECT_TRUE(options) << "the editor's power options follow the kit";
    kit.pullOut();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Please check connection settings.");
    EXPECT_EQ(dialogs.messages[0].text, "Power Controller USB connection disconnected!");

    bool powerCues = true;
    power.setup(powerCues, true);
    EXPECT_EQ(dialogs.messages.back().text, "The USB Phidget controller is not attached.");
    power.setup(powerCues, false);
    EXPECT_EQ(dialogs.messages.back().text, "Could not open the Power Controller USB connection.");
}

TEST_F(DeviceTest, StoppingADvdCueStopsThePlayer) {
    load({{{Col::File, "1"}, {Col::CueType, "3"}}, {{Col::File, constWav("a.wav", 2)}}});
    pb->StopPlay(1);
    EXPECT_EQ(dvd.stops, 0);
    pb->StopPlay(0);
    EXPECT_EQ(dvd.stops, 1);
}

// "play..." with Adv at End holds the list until the lighting program answers
// "done"; the sound that plays goes on meanwhile.
TEST_F(DeviceTest, APlayLightingCueWaitsForDoneWhileSoundPlays) {
    load({{{Col::File, constWav("a.wav", 10)}, {Col::CueType, "2"}},
          {{Col::File, "play 5"}, {Col::CueType, "7"}, {Col::Advance, "1"}},
          {{Col::File, "go 6"}, {Col::CueType, "7"}, {Col::Advance, "1"}},
          {{Col::File, constWav("b.wav", 2)}}});
    QList<bool> shown;
    QObject::connect(&lighting, &LightingServer::connectionChanged, [&](bool on) { shown << on; });
    ASSERT_TRUE(connectClient());
    EXPECT_EQ(shown, QList<bool>{true});
    waitFor([&] { return !dialogs.notices.empty(); });
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].title, "Network Communications");
    EXPECT_EQ(dialogs.notices[0].text, "Tavrel Lighting is Connected.     ");

    select(0);
    pb->btnPlayClick();
    select(1);
    const long long start = timers.now();
    QByteArray seen;
    bool answered = false;
    duringWait = [&] {
        client.waitForReadyRead(0);
        seen += client.readAll();
        if (!answered && timers.now() >= start + 2000 && seen.contains("play 5")) {
            client.write("done\r\n");
            client.flush();
            answered = true;
        }
    };
    pb->btnPlayClick();
    duringWait = nullptr;
    EXPECT_TRUE(seen.startsWith("play 5\r\n"));
    EXPECT_GE(timers.now(), start + 2000) << "the list waited for done";
    EXPECT_EQ(pb->st.SelRow, 2);
    EXPECT_GT(peak(start + 500, start + 1900), 0.4f) << "the sound went on during the wait";
    EXPECT_TRUE(playing(0));

    // Not "play...": no wait, although nothing will answer.
    const long long second = timers.now();
    pb->btnPlayClick();
    EXPECT_EQ(lineFromServer(), "go 6\r\n");
    EXPECT_LT(timers.now(), second + 1000);
    EXPECT_EQ(pb->st.SelRow, 3);
}

TEST_F(DeviceTest, LightingAnswersAndConnections) {
    QList<bool> shown;
    QObject::connect(&lighting, &LightingServer::connectionChanged, [&](bool on) { shown << on; });
    bool doneCalled = false;
    lighting.done = [&] { doneCalled = true; };
    ASSERT_TRUE(lighting.start());
    lighting.send("play 1"); // nobody there: nothing waits
    EXPECT_TRUE(doneCalled);

    ASSERT_TRUE(connectClient());
    waitFor([&] { return !dialogs.notices.empty(); });
    client.write("error cue 4 unknown\r\n");
    client.flush();
    ASSERT_TRUE(waitFor([&] { return dialogs.notices.size() >= 2; }));
    EXPECT_EQ(dialogs.notices[1].title, "Check Lighting Cues");
    EXPECT_EQ(dialogs.notices[1].text, "Tavrel Lighting reports:  cue 4 unknown");

    client.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return dialogs.notices.size() >= 3; }));
    EXPECT_EQ(dialogs.notices[2].text, "Tavrel Lighting is Disconnected!     ");
    EXPECT_EQ(shown, (QList<bool>{true, false}));
    EXPECT_TRUE(lighting.isListening());
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, lighting.port());
    EXPECT_TRUE(waitFor([&] { return lighting.LightConnected(); })) << "it listens again";
}

// A lighting program that never answers: the Playing panel shows the wait
// and its time, Stop All ends it at once, and the list goes on without
// playing the next cue by itself.
TEST_F(DeviceTest, StopAllEndsAWaitForDoneThatNeverComes) {
    load({{{Col::File, "play 5"}, {Col::CueType, "7"}, {Col::Advance, "1"}},
          {{Col::File, constWav("b.wav", 2)}, {Col::AutoPlay, "1"}}});
    ASSERT_TRUE(connectClient());
    select(0);
    const long long start = timers.now();
    std::vector<PlayingCue> shown;
    duringWait = [&] {
        if (timers.now() < start + 3000 || !shown.empty()) return;
        shown = pb->playingCues();
        pb->btnStopAllClick();
    };
    pb->btnPlayClick();
    duringWait = nullptr;
    EXPECT_LT(timers.now(), start + 4000) << "Stop All ended the wait";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, PlayingCue::Kind::Lighting);
    EXPECT_EQ(shown[0].row, 0);
    EXPECT_NEAR(shown[0].elapsed, 3.0, 0.2);
    EXPECT_TRUE(pb->playingCues().empty());
    EXPECT_EQ(pb->st.SelRow, 1) << "the list goes on";
    EXPECT_FALSE(playing(1)) << "nothing plays by itself after a stop";
    pb->btnPlayClick();
    EXPECT_TRUE(playing(1));
}

// "done" is heard however TCP cuts it and in any case; a line without its
// end counts once nothing more comes; the program going away ends the wait.
TEST_F(DeviceTest, DoneIsHeardInPiecesAmongOtherLinesInAnyCaseAndWhenTheProgramGoes) {
    const std::vector<std::vector<QByteArray>> cases = {
        {"do", "ne\r\n"}, {"ok\r\ndone\r\n"}, {"DONE\r\n"}, {"Done"}, {"ok\r", "\ndo", "ne"}};
    int done = 0;
    lighting.done = [&] { ++done; };
    ASSERT_TRUE(connectClient());
    for (const auto& pieces : cases) {
        done = 0;
        for (const QByteArray& piece : pieces) {
            client.write(piece);
            client.flush();
            waitFor([&] { return client.bytesToWrite() == 0; });
            QThread::msleep(20); // the next piece in a read of its own
        }
        EXPECT_TRUE(waitFor([&] { return done > 0; })) << pieces.front().toStdString();
        EXPECT_EQ(done, 1) << pieces.front().toStdString();
    }
    done = 0;
    client.disconnectFromHost();
    EXPECT_TRUE(waitFor([&] { return done > 0; })) << "nobody is left to answer";
}

// A stranger is closed unheard; a restarted lighting program takes the link
// over and gets the next cue, and the link never goes down.
TEST_F(DeviceTest, LightingRefusesStrangersAndARestartedProgramTakesOver) {
    TestDir logDir;
    LogInto log(logDir);
    QList<bool> shown;
    QObject::connect(&lighting, &LightingServer::connectionChanged, [&](bool on) { shown << on; });
    lighting.setAllowedHosts(HostFilter("127.0.0.1"));
    ASSERT_TRUE(connectClient());

    QTcpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2")));
    stranger.connectToHost(QHostAddress::LocalHost, lighting.port());
    ASSERT_TRUE(stranger.waitForConnected(10000));
    stranger.write("error from outside");
    stranger.flush();
    EXPECT_TRUE(waitFor([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("Refused a connection to the Tavrel Lighting server (port %1) from "
                       "127.0.0.2: not in AllowedHosts")
            .arg(lighting.port())))
        << log.text().toStdString();

    QTcpSocket restarted;
    restarted.connectToHost(QHostAddress::LocalHost, lighting.port());
    EXPECT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(log.text().contains(
        "Tavrel Lighting: the connection from 127.0.0.1 replaces the one from 127.0.0.1"));
    lighting.send("go 7");
    EXPECT_TRUE(waitFor([&] { return restarted.canReadLine(); }));
    EXPECT_EQ(restarted.readLine(), "go 7\r\n");
    EXPECT_TRUE(lighting.LightConnected());
    EXPECT_EQ(shown, QList<bool>{true});
    QStringList told;
    for (const DialogMessage& m : dialogs.notices)
        told << m.text;
    EXPECT_EQ(told, QStringList{"Tavrel Lighting is Connected.     "})
        << "no error from the stranger, no disconnect";
}

} // namespace
