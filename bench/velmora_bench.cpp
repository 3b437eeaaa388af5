// SPDX-License-Identifier: GPL-3.0-or-later
// The player's command round trip: the host sends "which" over TCP on
// loopback and waits for "which0" ("Remote from Tavrel" on).
#include "benchquick.h"
#include "common/dialogs.h"
#include "velmora/core/velmoraplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Runs a host socket and the player in one thread and times commands between them. Neither side
// gets on unless the event loop runs, so each wait goes through WaitFor, which processes events
// until its condition holds or the limit has passed, and then returns false. The host listens
// first, the player connects to it using the ini file, and only when both ends see the connection
// do the timed round trips begin.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void BM_VelmoraCmdRoundtrip(benchmark::State& state) {
    // QCoreApplication keeps references to argc and argv, so they must live as long as the
    // application, which outlasts this function.
    static int argc = 1;
    static char name[] = "velmora_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QTemporaryDir dir;
    qputenv("TAVREL_BUS_DIR", dir.path().toLocal8Bit());
    ScopedScriptedDialogs dialogs;
    QTcpServer host;
    // With no port given the system picks a free one, so the ini file can be written only after
    // this call.
    host.listen(QHostAddress::LocalHost);
    QFile ini(dir.filePath("velmora.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Settings]\nComPort=NET\nNetRemote=1\nAutoConnect=1\nNetPort=%1\n")
                  .arg(host.serverPort())
                  .toUtf8());
    ini.close();
    VelmoraPlayer player(dir.filePath("velmora.ini"));
    player.ownAddress = [] { return QStringLiteral("127.0.0.1"); };
    player.timings.autoConnect = 1;
    player.start();
    QTcpSocket* link = nullptr;
    if (!WaitFor([&] { return (link = host.nextPendingConnection()) != nullptr; }) ||
        !WaitFor([&] { return player.state().HostConnected; })) {
        state.SkipWithError("no connection");
        return;
    }
    QByteArray received;
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        // The benchmark runs a single iteration holding all the round trips, so its reported time
        // is their sum; the median_ms counter gives the time of one.
        for (int i = 0; i < benchCount(1000, 20); ++i) {
            QElapsedTimer clock;
            clock.start();
            link->write("which\r\n");
            // Hands the bytes to the system now instead of at the next turn of the event loop.
            link->flush();
            WaitFor([&] {
                // The reply may come in pieces, so they are gathered up to the line end. After a
                // timeout the text is incomplete and the comparison below reports it.
                received += link->readAll();
                return received.contains("\r\n");
            });
            ms.push_back(clock.nsecsElapsed() / 1e6);
            if (received != "which0\r\n") state.SkipWithError("wrong reply");
            received.clear();
        }
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_VelmoraCmdRoundtrip)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
