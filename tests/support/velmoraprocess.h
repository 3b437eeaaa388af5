// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A copy of the real velmora program for tests that run both programs. Needs
// VELMORA_BIN (the built program) defined by the test target.
#include "support/testdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <csignal>

// A base port on 127.0.0.1 with `count` free ports from it on.
inline int FreePorts(int count) {
    for (int base = 20000 + int(QCoreApplication::applicationPid() % 2000) * 10; base < 60000;
         base += 97) {
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(base + i));
        }
        if (free) return base;
    }
    return 0;
}

// The velmora programs on the local bus in `busDir` (those that the code under
// test started on its own, detached). A test ends those left running: one
// that outlived its test would hold the test runner's output open.
inline QList<qint64> PlayersOnBus(const QString& busDir) {
    QList<qint64> pids;
    const QByteArray mark = "TAVREL_BUS_DIR=" + busDir.toLocal8Bit();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile comm("/proc/" + entry + "/comm"), environ("/proc/" + entry + "/environ");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "velmora") continue;
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            pids.append(pid);
    }
    return pids;
}

// Gives them `graceMs` to end by themselves (a player that was just closed
// may still be on its way out), then ends the rest (SIGKILL) and waits up to
// 5 s until they are gone; returns how many had to be ended.
inline int EndPlayersOnBus(const QString& busDir, int graceMs) {
    for (int waited = 0; waited < graceMs && !PlayersOnBus(busDir).isEmpty(); waited += 10)
        QThread::msleep(10);
    const QList<qint64> pids = PlayersOnBus(busDir);
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    for (int i = 0; i < 500 && !PlayersOnBus(busDir).isEmpty(); ++i)
        QThread::msleep(10);
    return int(pids.size());
}

// One copy of the player, in its own folder, started with these settings.
class Velmora {
public:
    Velmora(const TestDir& dir, const QString& name, const QByteArray& settings) {
        folder_ = dir.path(name);
        QDir().mkpath(folder_);
        QFile::copy(QStringLiteral(VELMORA_BIN), folder_ + "/velmora");
        QFile::setPermissions(folder_ + "/velmora", QFile::ReadOwner | QFile::ExeOwner);
        QFile ini(folder_ + "/velmora.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Settings]\nLogging=1\nLogFolder=.\n" + settings); // its log beside it
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_BUS_DIR", dir.root());
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder_);
        start();
    }
    ~Velmora() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    void start() {
        process_.start(folder_ + "/velmora", {});
        process_.waitForStarted(10000);
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }

private:
    QString folder_;
    QProcess process_;
};

// A network player answering "which" with its number, connecting to `port`.
inline QByteArray NetworkPlayer(int port, int which = 0) {
    return QStringLiteral("ComPort=NET\nNetRemote=1\nAutoConnect=1\nNetAddr=localhost\n"
                          "NetPort=%1\nWhich=%2\n")
        .arg(port)
        .arg(which)
        .toUtf8();
}

// The main player over TCP: it connects to the host's port and reports its
// positions (a network player does not).
inline QByteArray MainNetPlayer(int port) {
    return QStringLiteral("ComPort=NET\nAutoConnect=1\nNetAddr=localhost\nNetPort=%1\n")
        .arg(port)
        .toUtf8();
}
