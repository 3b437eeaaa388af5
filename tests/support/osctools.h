// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// liblo's own tools as the show program's OSC peers: oscdump listening on a
// port, oscsend sending one message.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <gtest/gtest.h>

// A UDP port free now on the loopback.
inline int freePort() {
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

inline bool haveLiblosTools() {
    return !QStandardPaths::findExecutable("oscsend").isEmpty() &&
           !QStandardPaths::findExecutable("oscdump").isEmpty();
}

// oscdump listening on `port`, its lines read as they come.
struct OscDump {
    QProcess p;
    explicit OscDump(int port) {
        p.start("oscdump", {"-L", QString::number(port)});
        p.waitForStarted();
    }
    ~OscDump() {
        p.kill();
        p.waitForFinished();
    }
    QString seen = {};
    void read(int ms) {
        p.waitForReadyRead(ms);
        seen += QString::fromUtf8(p.readAllStandardOutput());
    }
    // Until `text` has been seen after the first `from` characters (30 s at most).
    bool waitForAfter(qsizetype from, const QString& text) {
        QElapsedTimer t;
        t.start();
        while (!seen.mid(from).contains(text) && t.elapsed() < 30000)
            read(100);
        return seen.mid(from).contains(text);
    }
    // Until `text` has been seen `count` times (30 s at most).
    bool waitFor(const QString& text, int count = 1) {
        QElapsedTimer t;
        t.start();
        while (seen.count(text) < count && t.elapsed() < 30000)
            read(100);
        return seen.count(text) >= count;
    }
};

inline void oscsend(int port, const QStringList& args) {
    QProcess p;
    p.start("oscsend", QStringList{"localhost", QString::number(port)} + args);
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
