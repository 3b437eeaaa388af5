// SPDX-License-Identifier: GPL-3.0-or-later
// Timecode through the program itself on a private JACK server: a timecode
// cue's LTC decoded by the peer tcpeer (libltc alone), and a cue fired by
// the peer's LTC and MTC at its timecode.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackserver.h"
#include "support/runprogram.h"
#include "support/testdir.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"
#include "tavrel/timecode/timecode.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

namespace {

QString readLog(const TestDir& dir) {
    QFile log(dir.path("LogFile.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll());
}

bool waitForLog(const TestDir& dir, const QString& text) {
    return JackRecorder::waitFor([&] { return readLog(dir).contains(text); }, 30000);
}

// Cue 1 runs LTC and MTC from 00:59:59:00 (fired by --go); cue 2, a short tone, fires at the
// timecode 00:00:10:00 from outside.
QString writeShow(const TestDir& dir) {
    const QString show = dir.path("show.cue");
    CueFile f;
    f.open(show, true);
    CueRecord r = newCueRecord(Settings());
    r.Description = "Timecode out";
    r.CueType = "10";
    r.File = "ltc mtc 25 00:59:59:00";
    f.write(0, r);
    r = newCueRecord(Settings());
    r.Description = "At ten seconds";
    r.CueType = "2";
    r.File = writeConstWav(dir, "tone.wav", 44100 / 4, 0.25f);
    r.TimeTrigger = true;
    r.TimeRefCue = 0;
    r.TimeOffset = float(timecode::packLabel({0, 0, 10, 0}));
    f.write(1, r);
    return show;
}

// When the peer began sending `label` (JACK's clock), from its "frame" lines.
std::int64_t sentAt(const QString& output, const std::string& label) {
    std::istringstream in(output.toStdString());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame " + label + " ", 0) == 0) return std::stoll(line.substr(18));
    return -1;
}

} // namespace

TEST(TimecodeProgram, ATimecodeCueSendsLtcAndIncomingLtcAndMtcFireACueOnItsFrame) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = writeShow(dir);
    const QString ini = dir.path("tavrel.ini");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "AudioOutput", "jack");
    server.nameClientsIn(ini);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    const QString client = QString::fromStdString(testClientName("tavrel"));
    const QString peerName = QString::fromStdString(testClientName("tcpeer"));

    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120", "--go"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Timecode out LTC MTC from 00:59:59:00 at 25 fps"))
        << readLog(dir).toStdString();

    // The cue's LTC, decoded: consecutive frames on from the start, never a
    // frame twice or backwards. A loaded machine that stalls the server may
    // lose a few frames once (the minute-long test at the device counts those
    // against the server's xruns); more than that fails.
    {
        ChildProgram decode;
        ASSERT_TRUE(decode.start(TCPEER_BIN, {"decode", peerName, "2", client + ":ltc"}));
        ASSERT_TRUE(decode.waitForFinished(30000));
        std::istringstream in(decode.output().toStdString());
        std::vector<std::int64_t> frames;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ltc 0 ", 0) == 0) {
                const auto l = timecode::parseLabel(line.substr(6, 11));
                ASSERT_TRUE(l) << line;
                frames.push_back(*timecode::toFrame(*l, timecode::Rate::Fps25));
            }
        ASSERT_GE(frames.size(), 40u) << decode.output().toStdString();
        EXPECT_GE(frames.front(), *timecode::toFrame({0, 59, 59, 0}, timecode::Rate::Fps25));
        int gaps = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            const std::int64_t step = frames[i] - frames[i - 1];
            ASSERT_GE(step, 1) << "frame " << frames[i] << " after " << frames[i - 1];
            if (step > 1) {
                ++gaps;
                std::printf("lost %lld frames after %lld\n", (long long)(step - 1),
                            (long long)frames[i - 1]);
                EXPECT_LE(step, 8) << "frame " << frames[i] << " after " << frames[i - 1];
            }
        }
        EXPECT_LE(gaps, 1);
    }

    // Cue 2 sounds within a frame of 00:00:10:00 beginning, as LTC and as
    // MTC (the MTC from 00:00:08:00 is a jump back: the cue is armed again).
    JackRecorder rec(2);
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.connect(); }, 30000));
    struct Case {
        const char* mode;
        const char* port;
    } const cases[] = {{"play-ltc", ":ltc_in"}, {"send-mtc", ":mtc_in"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        rec.resetSound();
        ChildProgram peer;
        ASSERT_TRUE(
            peer.start(TCPEER_BIN, {c.mode, peerName, "3", client + c.port, "25", "00:00:08:00"}));
        ASSERT_TRUE(peer.waitForFinished(30000));
        const std::int64_t sent = sentAt(peer.output(), "00:00:10:00");
        ASSERT_GT(sent, 0) << peer.output().toStdString();
        ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.firstSoundUsecs() >= 0; }, 10000))
            << readLog(dir).toStdString();
        const std::int64_t delay = rec.firstSoundUsecs() - sent;
        std::printf("%s: cue 2 sounded %lld us after 00:00:10:00 began\n", c.mode,
                    static_cast<long long>(delay));
        EXPECT_GE(delay, 0);
        // One frame (40 ms) from the frame to the sound, the output's
        // period included.
        EXPECT_LE(delay, 40000);
        // The tone (0.25 s) ends before the next run.
        ASSERT_TRUE(
            JackRecorder::waitFor([&] { return rec.cycles() > rec.lastSoundCycle() + 20; }, 10000));
    }
    EXPECT_EQ(readLog(dir).count("Trigger timecode"), 2) << readLog(dir).toStdString();

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// MTC at the MIDI input (JACK's MIDI system here): the controller's port is
// named in the settings and connected when it comes; its MTC fires the cue.
TEST(TimecodeProgram, MtcAtTheMidiInputFiresACueOnItsFrame) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = writeShow(dir);
    const QString ini = dir.path("tavrel.ini");
    const QString peerName = QString::fromStdString(testClientName("tcpeer"));
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "AudioOutput", "jack");
    settings.writeString("Settings", "MidiSystem", "jack");
    settings.writeString("Settings", "MidiInPort", peerName + ":out_1");
    server.nameClientsIn(ini);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Parsing Cue 1,")) << readLog(dir).toStdString();
    JackRecorder rec(2);
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.connect(); }, 30000));
    // From 00:00:04:00: six seconds for the program to find the port and lock.
    ChildProgram peer;
    ASSERT_TRUE(peer.start(TCPEER_BIN, {"send-mtc", peerName, "8", "-", "25", "00:00:04:00"}));
    ASSERT_TRUE(peer.waitForFinished(30000));
    const std::int64_t sent = sentAt(peer.output(), "00:00:10:00");
    ASSERT_GT(sent, 0) << peer.output().toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.firstSoundUsecs() >= 0; }, 10000))
        << readLog(dir).toStdString();
    const std::int64_t delay = rec.firstSoundUsecs() - sent;
    std::printf("MTC at the MIDI input: cue 2 sounded %lld us after 00:00:10:00 began\n",
                static_cast<long long>(delay));
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 40000);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
}
