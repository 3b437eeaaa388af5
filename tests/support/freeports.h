// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/inifile.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

#include <memory>
#include <vector>

// A UDP port that nothing on this machine has bound now (0: none found).
inline int freeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::Any, 0)) return 0;
    return probe.localPort();
}

// The show program listens on NetPort and NetPort + 1 and on NetVideo + 0..3
// from start-up (and, with LightPort 5085, the lighting server on
// LightListenPort), and a port already taken is an error box that holds the
// program; it reads OSC on the UDP port OSCListen. Programs of tests that run
// side by side each get seven TCP ports and a UDP port that nothing on this
// machine listens on, written into their settings file (an OSCListen the test
// wrote already is kept). Each also keeps its log and show report beside its
// settings file (LogFolder), where the test reads them.
inline bool useFreeNetworkPorts(const QString& settingsFile) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + int(QRandomGenerator::global()->bounded(40000));
        std::vector<std::unique_ptr<QTcpServer>> held;
        bool free = true;
        for (int p = base; p < base + 7 && free; ++p) {
            held.push_back(std::make_unique<QTcpServer>());
            free = held.back()->listen(QHostAddress::Any, quint16(p));
        }
        if (!free) continue;
        IniFile ini(settingsFile);
        ini.writeInteger("Settings", "NetPort", base);
        ini.writeInteger("Settings", "NetVideo", base + 2);
        ini.writeInteger("Settings", "LightListenPort", base + 6);
        if (!ini.keyExists("Settings", "OSCListen")) {
            const int osc = freeUdpPort();
            if (osc == 0) return false;
            ini.writeInteger("Settings", "OSCListen", osc);
        }
        ini.writeString("Settings", "LogFolder", QFileInfo(settingsFile).absolutePath());
        return true;
    }
    return false;
}
