// SPDX-License-Identifier: GPL-3.0-or-later
// The play key to sound, the whole way as an operator meets it: a real X
// server (Xvfb), the real program on a real JACK server (jackd, dummy driver,
// 48 kHz, period 256) and a recording client on tavrel's ports. Each GO is a
// key press sent to the X server through XTest; its moment is JACK's clock
// right after the event was flushed to the server, and the sound's moment is
// when the recorder got the cycle holding the first non-zero sample, plus
// the sample's place in it. Prints go_key_to_sound_jack_median_ms and
// go_key_to_sound_jack_p95_ms over 30+ GOs, then the same number of GOs on a
// busy machine (stress-ng --cpu N, N = the cores, running during them):
// go_key_to_sound_jack_loaded_median_ms, _p95_ms and _max_ms. The server runs
// real-time (jackd -R) where the benchmark may use real-time scheduling;
// where it may not, every figure's name begins with "nort_".
#include "benchquick.h"
#include "benchstats.h"
#include "benchwav.h"
#include "common/inifile.h"
#include "cpuload.h"
#include "support/freeports.h"
#include "support/jackserver.h"

#include "support/testshow.h"
#include "support/xserver.h"
#include <QProcess>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <random>

namespace {

int fail(const char* why) {
    std::fprintf(stderr, "jack_key_bench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = benchCount(40, 3);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    const QString show = dir.filePath("show.cue");
    const QString ini = dir.filePath("tavrel.ini");
    // Short cues that move the list on as they start, one for every GO, quiet
    // and loaded: each GO plays a cue prepared ahead, as a show runs (a GO
    // on a cue that has ended opens its file again first).
    if (writeBenchWav(tone, 44100 / 10, 0.25f).isEmpty() ||
        !writeTestShow(show, 2 * count + 2, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.Advance = "2";
        }))
        return fail("cannot write the show");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "AudioOutput", "jack");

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
    const QString id = x.waitForWindow("show.cue", 60000);
    if (id.isEmpty() || !pollUntil([&] { return log().contains("Window settled"); }, 60000, 5)) {
        std::fprintf(stderr, "%s\n", qPrintable(log()));
        return fail("the window did not come up");
    }
    x.xdotool({"windowfocus", "--sync", id});
    JackRecorder recorder(2);
    if (!pollUntil([&] { return recorder.connect(); }, 20000, 5)) return fail("no tavrel ports");

    Display* display = XOpenDisplay(qPrintable(x.display()));
    if (!display) return fail("cannot open the display");
    const KeyCode ret = XKeysymToKeycode(display, XK_Return);
    std::mt19937 random(4321);
    std::uniform_int_distribution<int> pause(30, 80); // ms of quiet between GOs
    std::vector<double> ms;
    std::unique_ptr<CpuLoad> load;
    for (int i = 0; i < 2 * count; ++i) {
        if (i == count) {
            const std::string name = jackFigure("go_key_to_sound_jack", server.realtime());
            std::printf("%s_median_ms %.3f\n%s_p95_ms %.3f\n", name.c_str(), quantile(ms, 0.5),
                        name.c_str(), quantile(ms, 0.95));
            std::fflush(stdout);
            ms.clear();
            load = std::make_unique<CpuLoad>();
            if (!load->running()) return fail("no load");
        }
        // Quiet first: the last cue has ended for a few cycles.
        pollUntil([&] { return recorder.cycles() > recorder.lastSoundCycle() + 8; }, 10000, 5);
        QThread::msleep(pause(random));
        recorder.resetSound();
        XTestFakeKeyEvent(display, ret, True, CurrentTime);
        XFlush(display);
        const int64_t pressed = recorder.now();
        XTestFakeKeyEvent(display, ret, False, CurrentTime);
        XFlush(display);
        if (!pollUntil([&] { return recorder.firstSoundUsecs() >= 0; }, 10000, 5))
            return fail("a GO was not heard");
        ms.push_back(double(recorder.firstSoundUsecs() - pressed) / 1000.0);
    }
    load.reset();
    XCloseDisplay(display);
    program.kill();
    program.waitForFinished(10000);
    const std::string name = jackFigure("go_key_to_sound_jack_loaded", server.realtime());
    std::printf("%s_median_ms %.3f\n%s_p95_ms %.3f\n%s_max_ms %.3f\n", name.c_str(),
                quantile(ms, 0.5), name.c_str(), quantile(ms, 0.95), name.c_str(),
                quantile(ms, 1.0));
    for (const QString& line : log().split('\n'))
        if (line.contains("mixes at"))
            std::fprintf(stderr, "jack_key_bench: %s\n", qPrintable(line));
    return 0;
}
