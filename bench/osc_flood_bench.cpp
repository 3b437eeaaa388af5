// SPDX-License-Identifier: GPL-3.0-or-later
// The play key while a peer floods the OSC port: the real program on a real X
// server (Xvfb), 10,000 datagrams a second for 10 s, first unknown commands,
// then "goto 1". Each GO is a key press sent through XTest; its moment is
// right after the event was flushed to the server, and the cue's moment is
// when its "/tavrel/playing" reached the reply port. Prints
// go_key_during_osc_flood_ms, the 99th percentile over every press of both
// floods.
#include "benchquick.h"
#include "benchstats.h"
#include "benchwav.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/oscflood.h"
#include "support/testshow.h"
#include "support/xserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>

namespace {

int fail(const char* why) {
    std::fprintf(stderr, "osc_flood_bench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int floodMs = benchCount(10000, 1500);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    const QString show = dir.filePath("show.cue");
    const QString ini = dir.filePath("tavrel.ini");
    if (writeBenchWav(tone, 44100 * 30, 0.25f).isEmpty() ||
        !writeTestShow(show, 200, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
        }))
        return fail("cannot write the show");
    const int listen = freeUdpPort();
    int replies = freeUdpPort();
    while (replies == listen)
        replies = freeUdpPort();
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "OSCListen", QString::number(listen));
    IniFile(ini).writeString("Settings", "OSCReply", QString::number(replies));
    OscPlayingListener started(replies);
    if (!started.ok()) return fail("cannot listen for replies");

    XServer x;
    if (!x.running()) return fail("no X server");
    QProcess program;
    QProcessEnvironment env = x.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    if (!useFreeNetworkPorts(ini)) return fail("no free ports");
    program.start(TAVREL_BIN, {"--settings", ini, show});
    const auto log = [&] {
        QFile f(dir.filePath("LogFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString id = x.waitForWindow("show.cue", 60000);
    if (id.isEmpty() || !pollUntil([&] { return log().contains("Window settled"); }, 60000)) {
        std::fprintf(stderr, "%s\n", qPrintable(log()));
        return fail("the window did not come up");
    }
    x.xdotool({"windowfocus", "--sync", id});
    Display* display = XOpenDisplay(qPrintable(x.display()));
    if (!display) return fail("cannot open the display");
    const KeyCode ret = XKeysymToKeycode(display, XK_Return);

    std::vector<double> ms;
    for (const char* command : {"hello", "goto 1"}) {
        OscFlood flood(listen, oscStringMessage("/tavrel", command), 10000);
        QThread::msleep(300); // the flood is on
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < floodMs - 500) {
            const size_t before = started.started().size();
            XTestFakeKeyEvent(display, ret, True, CurrentTime);
            XFlush(display);
            const auto pressed = OscPlayingListener::Clock::now();
            XTestFakeKeyEvent(display, ret, False, CurrentTime);
            XFlush(display);
            if (!pollUntil([&] { return started.started().size() > before; }, 10000))
                return fail("a GO did not fire during the flood");
            const auto fired = started.started()[before].first;
            ms.push_back(std::chrono::duration<double, std::milli>(fired - pressed).count());
            QThread::msleep(100);
        }
        flood.stop();
        QThread::msleep(300);
    }
    XCloseDisplay(display);
    program.kill();
    program.waitForFinished(10000);
    std::printf("go_key_during_osc_flood_ms %.3f\n", quantile(ms, 0.99));
    std::fprintf(stderr, "osc_flood_bench: %zu presses, median %.3f ms, max %.3f ms\n", ms.size(),
                 quantile(ms, 0.5), quantile(ms, 1.0));
    return 0;
}
