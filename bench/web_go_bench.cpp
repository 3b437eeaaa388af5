// SPDX-License-Identifier: GPL-3.0-or-later
// GO from the web remote to sound, the whole way: the real program under
// Xvfb on a real JACK server (jackd, dummy driver, 48 kHz, period 256), a
// recording client on tavrel's ports, and a browser's live connection (Qt's
// WebSocket client after a login). Each GO is a {"cmd":"go"} message; its
// moment is JACK's clock once the message was written to the socket, and the
// sound's moment is when the recorder got the cycle holding the first
// non-zero sample, plus the sample's place in it. The same browser notes
// when the page is first told that the cue plays. Prints web_go_to_sound_ms
// (median) and web_go_to_sound_p95_ms over 30 GOs, and web_update_lag_ms,
// the 95th percentile of a cue's first sound to the page being told.
#include "benchquick.h"
#include "benchstats.h"
#include "benchwav.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackserver.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "webclients.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// Runs the event loop (the browser's socket) until `done` holds.
bool waitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    return done();
}

int fail(const char* why) {
    std::fprintf(stderr, "web_go_bench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = benchCount(30, 3);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    const QString show = dir.filePath("show.cue");
    const QString ini = dir.filePath("tavrel.ini");
    // Cues of 0.3 s that move the list on as they start.
    if (writeBenchWav(tone, 48000 * 3 / 10, 0.25f).isEmpty() ||
        !writeTestShow(show, count + 2, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.Advance = "2";
        }))
        return fail("cannot write the show");
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    {
        IniFile s(ini);
        s.writeString("Settings", "Logging", "1");
        s.writeString("Settings", "AudioOutput", "jack");
        s.writeInteger("Settings", "WebRemotePort", port);
        s.writeString("Settings", "WebRemoteCode", "246810");
    }
    JackServer server(256, 48000);
    if (!server.running()) return fail(qPrintable(server.whyNot()));
    server.useInThisProcess();
    server.nameClientsIn(ini);
    XServer x;
    if (!x.running()) return fail("no X server");
    QProcess program;
    QProcessEnvironment env = x.environment();
    env.insert("JACK_DEFAULT_SERVER", server.name());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    if (!useFreeNetworkPorts(ini)) return fail("no free ports");
    program.start(TAVREL_BIN, {"--settings", ini, show});
    const auto log = [&] {
        QFile f(dir.filePath("LogFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (!waitFor([&] { return log().contains("Window settled"); }, 60000)) {
        std::fprintf(stderr, "%s\n", qPrintable(log()));
        return fail("the window did not come up");
    }
    JackRecorder recorder(2);
    if (!waitFor([&] { return recorder.connect(); }, 20000)) return fail("no tavrel ports");

    const QByteArray cookie = webLogin(port, "246810");
    if (cookie.isEmpty()) return fail("the login was refused");
    WebBrowser browser(port, cookie);
    int wanted = -1;     // the row whose start the page is to be told
    int64_t toldAt = -1; // when it was, on JACK's clock
    browser.received = [&](const QJsonObject& m) {
        const QJsonArray playing = m["state"].toObject()["playing"].toArray();
        for (const QJsonValue& line : playing)
            if (toldAt < 0 && line.toObject()["row"].toInt() == wanted) toldAt = recorder.now();
    };
    if (!waitFor([&] { return browser.hello; }, 20000)) return fail("no live connection");

    std::vector<double> go, lag;
    for (int i = 0; i < count; ++i) {
        // Quiet first: the last cue has ended for a few cycles.
        waitFor([&] { return recorder.cycles() > recorder.lastSoundCycle() + 8; }, 10000);
        QThread::msleep(30 + 7 * (i % 8));
        recorder.resetSound();
        wanted = i;
        toldAt = -1;
        browser.send(R"({"cmd":"go"})");
        browser.socket->flush();
        const int64_t sent = recorder.now();
        if (!waitFor([&] { return recorder.firstSoundUsecs() >= 0 && toldAt >= 0; }, 10000))
            return fail("a GO was not heard or not shown");
        go.push_back(double(recorder.firstSoundUsecs() - sent) / 1000.0);
        lag.push_back(double(toldAt - recorder.firstSoundUsecs()) / 1000.0);
    }
    program.kill();
    program.waitForFinished(10000);
    std::printf("web_go_to_sound_ms %.3f\nweb_go_to_sound_p95_ms %.3f\nweb_update_lag_ms %.3f\n",
                quantile(go, 0.5), quantile(go, 0.95), quantile(lag, 0.95));
    return 0;
}
