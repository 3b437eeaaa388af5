// SPDX-License-Identifier: GPL-3.0-or-later
// An OSC GO to sound, the whole way: the real program under Xvfb on a real
// JACK server (jackd, dummy driver, 48 kHz, period 256) and a recording
// client on tavrel's ports. The selected cue is prepared (the list moves on
// to the next as each starts); each GO is one "/tavrel/go" datagram sent to
// the OSC port, its moment JACK's clock right after the send returned, and
// the sound's moment is when the recorder got the cycle holding the first
// non-zero sample, plus the sample's place in it. Prints osc_go_to_sound_ms
// (median) and osc_go_to_sound_p95_ms over 30+ GOs. The server runs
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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fail(const char* why) {
    std::fprintf(stderr, "osc_go_bench: %s\n", why);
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
    // Short cues that move the list on as they start.
    if (writeBenchWav(tone, 44100 / 10, 0.25f).isEmpty() ||
        !writeTestShow(show, count + 2, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.Advance = "2";
        }))
        return fail("cannot write the show");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "AudioOutput", "jack");
    settings.writeString("Settings", "GoGuardMs", "0");

    JackServer server(256, 48000);
    if (!server.running()) return fail(qPrintable(server.whyNot()));
    server.useInThisProcess();
    server.nameClientsIn(ini);
    XServer x;
    if (!x.running()) return fail("no X server");
    if (!useFreeNetworkPorts(ini)) return fail("no free ports");
    const int oscPort = settings.readInteger("Settings", "OSCListen", 0);
    QProcess program;
    QProcessEnvironment env = x.environment();
    env.insert("JACK_DEFAULT_SERVER", server.name());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(TAVREL_BIN, {"--settings", ini, show});
    const auto log = [&] {
        QFile f(dir.filePath("LogFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (!pollUntil([&] { return log().contains("Window settled"); }, 60000, 5)) {
        std::fprintf(stderr, "%s\n", qPrintable(log()));
        return fail("the window did not come up");
    }
    JackRecorder recorder(2);
    if (!pollUntil([&] { return recorder.connect(); }, 20000, 5)) return fail("no tavrel ports");

    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(oscPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static const char go[] = "/tavrel/go\0\0,\0\0\0"; // 16 bytes: address and an empty tag
    std::mt19937 random(2468);
    std::uniform_int_distribution<int> pause(30, 80); // ms of quiet between GOs
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        // Quiet first: the last cue has ended for a few cycles.
        pollUntil([&] { return recorder.cycles() > recorder.lastSoundCycle() + 8; }, 10000, 5);
        QThread::msleep(pause(random));
        recorder.resetSound();
        if (::sendto(sock, go, 16, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 16)
            return fail("cannot send");
        const int64_t sent = recorder.now();
        if (!pollUntil([&] { return recorder.firstSoundUsecs() >= 0; }, 10000, 5))
            return fail("a GO was not heard");
        ms.push_back(double(recorder.firstSoundUsecs() - sent) / 1000.0);
    }
    ::close(sock);
    program.kill();
    program.waitForFinished(10000);
    const std::string name = jackFigure("osc_go_to_sound", server.realtime());
    std::printf("%s_ms %.3f\n%s_p95_ms %.3f\n", name.c_str(), quantile(ms, 0.5), name.c_str(),
                quantile(ms, 0.95));
    return 0;
}
