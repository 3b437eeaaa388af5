// SPDX-License-Identifier: GPL-3.0-or-later
// Strangers on every listening port of the real program: floods of error
// lines, connections opened and closed with nothing said, a line of 10 MB.
// The program stays alive and takes the play key after each, its memory and
// its log stay bounded, and SIGTERM still ends it.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/xserver.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"
#include "tavrel/show/settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QString readLog(const TestDir& dir) {
    return QString::fromUtf8(dir.read("LogFile.txt"));
}

bool waitForLog(const TestDir& dir, const QString& text, int count = 1) {
    QElapsedTimer t;
    t.start();
    while (readLog(dir).count(text) < count) {
        if (t.elapsed() > 30000) return false;
        QThread::msleep(50);
    }
    return true;
}

// Resident memory of a process, in kB (0: unknown).
long residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

qint64 logBytes(const TestDir& dir) {
    return QFileInfo(dir.path("LogFile.txt")).size() + QFileInfo(dir.path("LogFile.1.txt")).size();
}

// Sends `bytes` in one write on a new connection and closes it; false when
// the connection was not taken (the program may close it early: it owes a
// stranger nothing).
bool sendAndClose(quint16 port, const QByteArray& bytes) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(10000)) return false;
    s.write(bytes);
    while (s.bytesToWrite() > 0 && s.waitForBytesWritten(10000)) {
    }
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState) s.waitForDisconnected(10000);
    return true;
}

} // namespace

TEST(PeerFlood, EveryPortTakesFloodsCyclesAndAHugeLineAndTheProgramStaysBounded) {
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
    IniFile(ini).writeString("Settings", "Logging", "1"); // peer lines are logged
    IniFile(ini).writeString("Settings", "VideoPort", "NET");
    IniFile(ini).writeInteger("Settings", "LightPort", 5085);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    const auto port = [&](const char* key, int plus = 0) {
        return quint16(IniFile(ini).readInteger("Settings", key, 0) + plus);
    };
    XServer x({1024, 768});
    ASSERT_TRUE(x.running());
    QProcess p;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.root());
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "300"});
    ASSERT_TRUE(p.waitForStarted());
    const QString main = x.waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitForLog(dir, "Window settled")) << readLog(dir).toStdString();
    ASSERT_TRUE(waitForLog(dir, "Waiting for Tavrel Lighting...")) << readLog(dir).toStdString();
    x.xdotool({"windowactivate", "--sync", main});
    x.xdotool({"windowfocus", "--sync", main});
    int fired = 0;
    const auto press = [&](const std::string& after) {
        x.xdotool({"key", "Return"});
        ++fired;
        ASSERT_TRUE(waitForLog(dir, "Playing 1 ", fired))
            << "after " << after << readLog(dir).right(3000).toStdString();
    };
    press("start");
    const long rssBefore = residentKb(p.processId());
    const qint64 logBefore = logBytes(dir);

    // NetPort + 1 listens only while a slave player is set up, and NetPort
    // (the host player) comes last: its "error" marks the selected cue
    // faulty, and a faulty cue does not fire.
    const std::vector<std::pair<std::string, quint16>> ports = {
        {"NetVideo", port("NetVideo")},        {"NetVideo+1", port("NetVideo", 1)},
        {"NetVideo+2", port("NetVideo", 2)},   {"NetVideo+3", port("NetVideo", 3)},
        {"lighting", port("LightListenPort")}, {"NetPort", port("NetPort")}};
    for (const auto& [name, number] : ports) {
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(sendAndClose(number, {})) << name << " cycle " << i;
        press("300 connections on " + name);
    }
    ASSERT_TRUE(sendAndClose(port("LightListenPort"), QByteArray(10 << 20, 'x') + "\r\n"));
    press("a line of 10 MB from the lighting port");
    const QByteArray flood = QByteArray("error x\r\n").repeated(6000);
    for (const auto& [name, number] : ports) {
        ASSERT_TRUE(sendAndClose(number, flood)) << name;
        if (name != "NetPort") press("6000 error lines on " + name);
    }
    // After the host player's flood the program still takes a connection
    // and tells it.
    const int connected = readLog(dir).count("Tavrel Lighting connected from");
    ASSERT_TRUE(sendAndClose(port("LightListenPort"), {}));
    EXPECT_TRUE(waitForLog(dir, "Tavrel Lighting connected from", connected + 1));

    // Bounds with margin over what was measured (5 MB of memory, 380 kB of
    // log, nearly all of it the connections' lines): a program that keeps
    // what peers send (over 50 MB here), or logs it all, passes them.
    const long rssGrowth = residentKb(p.processId()) - rssBefore;
#ifndef __SANITIZE_ADDRESS__ // its allocator keeps what is freed a while (quarantine)
    EXPECT_LT(rssGrowth, 20 * 1024) << "kB";
#endif
    EXPECT_LT(logBytes(dir) - logBefore, 1 << 20);
    std::printf("memory growth %ld kB, log growth %lld bytes\n", rssGrowth,
                static_cast<long long>(logBytes(dir) - logBefore));
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(3000)) << "SIGTERM did not end the program within 3 s";
}
