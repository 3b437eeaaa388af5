// SPDX-License-Identifier: GPL-3.0-or-later
// An MSC GO to sound, the whole way as a lighting desk meets it: the real
// program on a real JACK server (jackd, dummy driver, 48 kHz, period 256),
// a JACK MIDI client that sends "GO cue n" as system exclusive, and a
// recording client on tavrel's ports. Each GO names the cue the list has
// moved on to (so prepared); its moment is JACK's clock at the start of the
// cycle that carried the message, and the sound's moment is when the
// recorder got the cycle holding the first non-zero sample, plus the
// sample's place in it. Prints msc_go_to_sound_ms (the median) and
// msc_go_to_sound_p95_ms over 30+ GOs. The server runs real-time (jackd -R)
// where the benchmark may use real-time scheduling; where it may not, every
// figure's name begins with "nort_".
#include "benchquick.h"
#include "benchstats.h"
#include "benchwav.h"
#include "common/inifile.h"
#include "cpuload.h"
#include "support/freeports.h"
#include "support/jackmidipeer.h"
#include "support/jackserver.h"
#include "support/testshow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <random>

namespace {

int fail(const char* why) {
    std::fprintf(stderr, "msc_go_bench: %s\n", why);
    return 1;
}

std::vector<uint8_t> mscGo(int cue) {
    std::vector<uint8_t> b{0xF0, 0x7F, 0x7F, 0x02, 0x10, 0x01};
    for (const char c : std::to_string(cue))
        b.push_back(uint8_t(c));
    b.push_back(0xF7);
    return b;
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
    JackServer server(256, 48000);
    if (!server.running()) return fail(qPrintable(server.whyNot()));
    server.useInThisProcess();
    JackMidiPeer desk;
    if (!desk.ok()) return fail("no MIDI client");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "AudioOutput", "jack");
    settings.writeString("Settings", "MidiSystem", "jack");
    settings.writeString("Settings", "MidiInPort", QString::fromStdString(desk.port("out")));
    settings.writeString("Settings", "MidiOutPort", QString::fromStdString(desk.port("in")));
    server.nameClientsIn(ini);
    if (!useFreeNetworkPorts(ini)) return fail("no free ports");
    QProcess program;
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(TAVREL_BIN, {"--settings", ini, show});
    const auto log = [&] {
        QFile f(dir.filePath("LogFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (!pollUntil([&] { return log().contains("Window settled"); }, 60000)) {
        std::fprintf(stderr, "%s\n", qPrintable(log()));
        return fail("the window did not come up");
    }
    if (!pollUntil([&] { return desk.connect(); }, 20000)) return fail("no tavrel MIDI ports");
    JackRecorder recorder(2);
    if (!pollUntil([&] { return recorder.connect(); }, 20000)) return fail("no tavrel ports");

    std::mt19937 random(2468);
    std::uniform_int_distribution<int> pause(30, 80); // ms of quiet between GOs
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        pollUntil([&] { return recorder.cycles() > recorder.lastSoundCycle() + 8; }, 10000);
        QThread::msleep(pause(random));
        recorder.resetSound();
        const int64_t before = desk.lastSentUsecs();
        desk.send(mscGo(i + 1));
        if (!pollUntil([&] { return recorder.firstSoundUsecs() >= 0; }, 10000) ||
            desk.lastSentUsecs() == before)
            return fail("a GO was not heard");
        ms.push_back(double(recorder.firstSoundUsecs() - desk.lastSentUsecs()) / 1000.0);
    }
    program.kill();
    program.waitForFinished(10000);
    const std::string name = jackFigure("msc_go_to_sound", server.realtime());
    std::printf("%s_ms %.3f\n%s_p95_ms %.3f\n", name.c_str(), quantile(ms, 0.5), name.c_str(),
                quantile(ms, 0.95));
    return 0;
}
