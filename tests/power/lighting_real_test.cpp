// SPDX-License-Identifier: GPL-3.0-or-later
// The real program with a lighting program on TCP: a "play" cue with Adv at
// End holds the list until the lighting program answers "done", while the
// window still answers keys.
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/oscflood.h"
#include "support/testapp.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QString readLog(const TestDir& dir) {
    QFile log(dir.path("LogFile.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll());
}

bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// The lines the lighting program has been sent so far.
QStringList linesFrom(QTcpSocket& client, QByteArray& buffer) {
    client.waitForReadyRead(50);
    buffer += client.readAll();
    QStringList lines = QString::fromLatin1(buffer).split("\r\n");
    lines.removeLast(); // an unfinished line
    return lines;
}

// The real program on its own X server, under openbox or with no window
// manager, and a lighting program connected to it.
struct LightingRun {
    bool app = (testApp(), true);
    TestDir dir;
    XServer x{{1024, 768}};
    QProcess p;
    QTcpSocket client;
    QString main;
    QByteArray buffer;
    int oscPort = 0;

    // False (with the reason in `why`) when the program or the link did not come up.
    bool start(bool windowManager, const std::function<void(int, CueRecord&)>& cue, int cues,
               std::string& why) {
        const QString show = dir.path("show.cue");
        if (!writeTestShow(show, cues, cue)) return why = "show not written", false;
        const QString ini = dir.path("tavrel.ini");
        IniFile(ini).writeString("Settings", "Logging", "1");
        IniFile(ini).writeInteger("Settings", "LightPort", 5085);
        if (!useFreeNetworkPorts(ini)) return why = "no free ports", false;
        const int port = IniFile(ini).readInteger("Settings", "LightListenPort", 0);
        oscPort = IniFile(ini).readInteger("Settings", "OSCListen", 0);
        if (!x.running()) return why = "no X server", false;
        if (windowManager && !x.startWindowManager()) return why = "openbox did not start", false;
        QProcessEnvironment env = x.environment();
        env.insert("SDL_AUDIODRIVER", "dummy");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.root());
        p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
        if (!p.waitForStarted()) return why = "tavrel did not start", false;
        main = x.waitForWindow("show.cue");
        if (main.isEmpty()) return why = "no main window", false;
        if (!waitFor([&] { return log().contains("Waiting for Tavrel Lighting..."); }))
            return why = log().toStdString(), false;
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!client.waitForConnected(10000)) return why = "no connection", false;
        if (!waitFor([&] { return log().contains("Tavrel Lighting connected from"); }))
            return why = log().toStdString(), false;
        return true;
    }
    ~LightingRun() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    QString log() const { return readLog(dir); }
    void key(const char* k) {
        x.xdotool({"windowactivate", "--sync", main});
        x.xdotool({"windowfocus", "--sync", main});
        x.xdotool({"key", k});
    }
    QStringList lines() { return linesFrom(client, buffer); }
    // An OSC command, "/tavrel" with one string, as a controller sends it.
    void osc(const QByteArray& command) {
        QUdpSocket udp;
        udp.writeDatagram(oscStringMessage("/tavrel", command), QHostAddress::LocalHost,
                          quint16(oscPort));
    }
    bool boxOpen() const {
        return !x.xdotool({"search", "--onlyvisible", "--name", "Network Communications"})
                    .isEmpty();
    }
};

class LightingProgram : public ::testing::TestWithParam<bool> {};

// The program connecting is a notice, not a box: the very first GO after it
// fires. A "play" cue with Adv at End holds the list until "done", while the
// window still answers keys; the program going away is a notice as well.
TEST_P(LightingProgram, APlayCueWaitsForDoneAndTheWindowAnswersKeys) {
    LightingRun run;
    std::string why;
    ASSERT_TRUE(run.start(
        GetParam(),
        [](int i, CueRecord& r) {
            r.CueType = "7";
            r.File = i == 0 ? "play 5" : i == 1 ? "second" : "keys";
            r.Advance = i == 0 ? "1" : "0";
            r.AutoPlay = i == 1 ? "1" : "0";
            r.TriggerKey = i == 2 ? 2 : 0;
        },
        3, why))
        << why;
    run.key("Return"); // at once: no box to close first
    ASSERT_TRUE(waitFor([&] { return !run.lines().isEmpty(); })) << run.log().toStdString();
    EXPECT_FALSE(run.boxOpen());
    EXPECT_TRUE(
        run.log().contains("Notice: Network Communications: Tavrel Lighting is Connected."));
    run.key("F2"); // while the list waits for "done"
    ASSERT_TRUE(waitFor([&] { return run.lines().size() >= 2; })) << run.log().toStdString();
    QThread::msleep(600); // several turns of the wait: "second" must not come yet
    EXPECT_EQ(run.lines(), (QStringList{"play 5", "keys"})) << "the next cue waits for done";

    run.client.write("DO"); // in two reads, in upper case
    run.client.flush();
    QThread::msleep(50);
    run.client.write("NE\r\n");
    run.client.flush();
    ASSERT_TRUE(waitFor([&] { return run.lines().size() >= 3; })) << run.log().toStdString();
    EXPECT_EQ(run.lines(), (QStringList{"play 5", "keys", "second"}));

    run.client.disconnectFromHost();
    EXPECT_TRUE(waitFor([&] {
        return run.log().contains(
            "Notice: Network Communications: Tavrel Lighting is Disconnected!");
    })) << run.log().toStdString();
    EXPECT_FALSE(run.boxOpen());

    ::kill(pid_t(run.p.processId()), SIGTERM);
    ASSERT_TRUE(run.p.waitForFinished(30000)) << "the program did not end";
}

// A lighting program that never answers: Escape (Stop All) ends the wait and
// the list goes on; SIGTERM during the next wait ends the program.
TEST_P(LightingProgram, EscapeEndsAWaitThatNeverEndsAndSigtermEndsTheProgram) {
    LightingRun run;
    std::string why;
    ASSERT_TRUE(run.start(
        GetParam(),
        [](int i, CueRecord& r) {
            r.CueType = "7";
            r.File = i == 0 ? "play 5" : i == 1 ? "play 6" : "after";
            r.Advance = "1";
        },
        3, why))
        << why;
    run.key("Return");
    ASSERT_TRUE(waitFor([&] { return run.lines().size() == 1; })) << run.log().toStdString();
    run.key("Escape");
    ASSERT_TRUE(waitFor([&] {
        return run.log().contains("The wait for Tavrel Lighting was stopped");
    })) << run.log().toStdString();
    // The list moves on with the advance timer's next tick, after the wait.
    ASSERT_TRUE(waitFor([&] { return run.log().contains("Parsing Cue 2,"); }))
        << run.log().toStdString();
    run.key("Return");
    ASSERT_TRUE(waitFor([&] { return run.lines().size() == 2; })) << run.log().toStdString();
    EXPECT_EQ(run.lines(), (QStringList{"play 5", "play 6"})) << "the list went on";

    // The program waits for "done" of "play 6" now.
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(run.p.processId()), SIGTERM);
    ASSERT_TRUE(run.p.waitForFinished(10000)) << "the wait held the program";
    EXPECT_LT(ending.elapsed(), 10000);
    EXPECT_FALSE(run.lines().contains("after"));
}

// OSC commands that come while a cue that OSC fired waits for "done" run at
// once, not when the wait ends: an empty command, then "play 3", whose
// lighting command goes out while "done" is still awaited. Stop All ends the
// wait after.
TEST_P(LightingProgram, OscCommandsDuringAWaitRunWithoutWaitingForIt) {
    LightingRun run;
    std::string why;
    ASSERT_TRUE(run.start(
        GetParam(),
        [](int i, CueRecord& r) {
            r.CueType = "7";
            r.File = i == 0 ? "play 5" : i == 1 ? "second" : "third";
            r.Advance = i == 0 ? "1" : "0";
        },
        3, why))
        << why;
    ASSERT_TRUE(waitFor([&] { return run.log().contains("OSC: listening on port"); }))
        << run.log().toStdString();
    run.osc("play 1");
    ASSERT_TRUE(waitFor([&] { return run.lines().size() == 1; })) << run.log().toStdString();
    run.osc("");
    run.osc("play 3");
    ASSERT_TRUE(waitFor([&] { return run.lines().size() >= 2; }, 10000))
        << "the command waited for the wait\n"
        << run.log().toStdString();
    EXPECT_EQ(run.lines(), (QStringList{"play 5", "third"}));
    EXPECT_FALSE(run.log().contains("The wait for Tavrel Lighting was stopped"));
    run.key("Escape");
    EXPECT_TRUE(waitFor([&] {
        return run.log().contains("The wait for Tavrel Lighting was stopped");
    })) << run.log().toStdString();
    ::kill(pid_t(run.p.processId()), SIGTERM);
    ASSERT_TRUE(run.p.waitForFinished(30000)) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, LightingProgram, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "NoManager"; });

} // namespace
