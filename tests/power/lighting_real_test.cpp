// SPDX-License-Identifier: GPL-3.0-or-later
// The real program with a lighting program on TCP: a "play" cue with Adv at
// End holds the list until the lighting program answers "done", while the
// window still answers keys.
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testapp.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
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

TEST(LightingProgram, APlayCueWaitsForDoneAndTheWindowAnswersKeys) {
    testApp();
    TestDir dir;
    const QString show = dir.path("show.cue");
    ASSERT_TRUE(writeTestShow(show, 3, [](int i, CueRecord& r) {
        r.CueType = "7";
        r.File = i == 0 ? "play 5" : i == 1 ? "second" : "keys";
        r.Advance = i == 0 ? "1" : "0";
        r.AutoPlay = i == 1 ? "1" : "0";
        r.TriggerKey = i == 2 ? 2 : 0;
    }));
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeInteger("Settings", "LightPort", 5085);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    const int port = IniFile(ini).readInteger("Settings", "LightListenPort", 0);
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitFor([&] { return readLog(dir).contains("Waiting for Tavrel Lighting..."); }))
        << readLog(dir).toStdString();

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(client.waitForConnected(10000));
    const QString box = x.waitForWindow("Network Communications");
    ASSERT_FALSE(box.isEmpty()) << readLog(dir).toStdString();
    x.xdotool({"windowactivate", "--sync", box});
    x.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] {
        return x.xdotool({"search", "--onlyvisible", "--name", "Network Communications"}).isEmpty();
    }));

    const auto key = [&](const char* k) {
        x.xdotool({"windowactivate", "--sync", main});
        x.xdotool({"windowfocus", "--sync", main});
        x.xdotool({"key", k});
    };
    QByteArray buffer;
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !linesFrom(client, buffer).isEmpty(); }))
        << readLog(dir).toStdString();
    key("F2"); // while the list waits for "done"
    ASSERT_TRUE(waitFor([&] { return linesFrom(client, buffer).size() >= 2; }))
        << readLog(dir).toStdString();
    QThread::msleep(600); // several turns of the wait: "second" must not come yet
    EXPECT_EQ(linesFrom(client, buffer), (QStringList{"play 5", "keys"}))
        << "the next cue waits for done";

    client.write("done");
    client.flush();
    ASSERT_TRUE(waitFor([&] { return linesFrom(client, buffer).size() >= 3; }))
        << readLog(dir).toStdString();
    EXPECT_EQ(linesFrom(client, buffer), (QStringList{"play 5", "keys", "second"}));
    EXPECT_TRUE(readLog(dir).contains("From Tavrel Lighting: done"));

    client.disconnectFromHost();
    EXPECT_FALSE(x.waitForWindow("Network Communications").isEmpty())
        << "the operator is told the lighting program went";

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}

} // namespace
