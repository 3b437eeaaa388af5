// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI Show Control and the control channel's notes through the program
// itself, from a MIDI controller on a private JACK server: an MSC GO fires
// the cue it names, an MSC cue sends its exact bytes, a key up (note on with
// velocity 0) is no second GO, and note feedback follows the playing cue.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackmidipeer.h"
#include "support/jackserver.h"
#include "support/testdir.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QString readLog(const TestDir& dir) {
    QFile log(dir.path("LogFile.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll());
}

bool waitForLog(const TestDir& dir, const QString& text, int count = 1) {
    return JackRecorder::waitFor([&] { return readLog(dir).count(text) >= count; }, 30000);
}

using Bytes = std::vector<uint8_t>;

bool received(JackMidiPeer& peer, const Bytes& message) {
    return JackRecorder::waitFor(
        [&] {
            const auto all = peer.received();
            return std::find(all.begin(), all.end(), message) != all.end();
        },
        30000);
}

// Cues 1-5 play a long tone; cue 6 sends an MSC GO for cue 12.5 in list 3 to
// device 4 in the sound format (10).
QString writeShow(const TestDir& dir) {
    const QString show = dir.path("show.cue");
    CueFile f;
    f.open(show, true);
    CueRecord r = newCueRecord(Settings());
    r.File = writeConstWav(dir, "tone.wav", 60 * 44100, 0.25f);
    for (int i = 0; i < 5; ++i) {
        r.Description = QString("Tone %1").arg(i + 1);
        f.write(i, r);
    }
    r.Description = "GO to the lighting desk";
    r.CueType = "6";
    r.File = "msc go 12.5 3 device 4 format 10";
    f.write(5, r);
    return show;
}

bool staysSilent(JackRecorder& rec, int cycles) {
    return JackRecorder::waitFor(
        [&] { return rec.cycles() > std::max<int64_t>(rec.lastSoundCycle(), 0) + cycles; }, 30000);
}

} // namespace

TEST(MidiShowControl, AnMscGoFiresItsCueAndAnMscCueSendsItsExactBytes) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = writeShow(dir);
    JackMidiPeer peer;
    ASSERT_TRUE(peer.ok());
    const QString ini = dir.path("tavrel.ini");
    IniFile settings(ini);
    settings.writeString("Settings", "Logging", "1");
    settings.writeString("Settings", "AudioOutput", "jack");
    settings.writeString("Settings", "MidiSystem", "jack");
    settings.writeString("Settings", "MidiInPort", QString::fromStdString(peer.port("out")));
    settings.writeString("Settings", "MidiOutPort", QString::fromStdString(peer.port("in")));
    settings.writeString("Settings", "MidiChannel", "2");
    settings.writeString("Settings", "MSCDeviceID", "1");
    settings.writeString("Settings", "MSCCommandFormat", "10");
    settings.writeString("Settings", "MidiFeedback", "1");
    server.nameClientsIn(ini);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Audio output: JACK")) << readLog(dir).toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return peer.connect(); }, 30000))
        << readLog(dir).toStdString();
    JackRecorder rec(2);
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.connect(); }, 30000));
    ASSERT_TRUE(waitForLog(dir, "Parsing Cue 1,")) << readLog(dir).toStdString();

    // A message too long to be MSC and one with a status byte where the cue
    // number is (B3, which masked would read as "3") are dropped whole; a GO
    // for another device and one in another format do nothing; the GO for
    // cue 5 to this device fires cue 5, heard, with its feedback note.
    Bytes tooLong(300, '1');
    tooLong[0] = 0xF0;
    tooLong.back() = 0xF7;
    peer.send(tooLong);
    peer.send({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, 0xB3, 0xF7});
    peer.send({0xF0, 0x7F, 0x02, 0x02, 0x10, 0x01, '4', 0xF7});
    peer.send({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '3', 0xF7});
    peer.send({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5', 0xF7});
    ASSERT_TRUE(waitForLog(dir, "Playing 5 ")) << readLog(dir).toStdString();
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.firstSoundCycle() >= 0; }, 30000));
    EXPECT_TRUE(received(peer, {0x91, 5, 127}));
    // ALL_OFF to every device: silence, and the feedback note goes off.
    peer.send({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x08, 0xF7});
    EXPECT_TRUE(staysSilent(rec, 40));
    EXPECT_TRUE(received(peer, {0x81, 5, 0}));
    const QString log = readLog(dir);
    EXPECT_FALSE(log.contains("Playing 4 ") || log.contains("Playing 3 ")) << log.toStdString();

    // A keyboard's key up after the note that fired cue 2 stops it: no second GO.
    peer.send({0x91, 2, 0x7F});
    ASSERT_TRUE(waitForLog(dir, "Playing 2 ")) << readLog(dir).toStdString();
    peer.send({0x91, 2, 0x00});
    EXPECT_TRUE(waitForLog(dir, "Midi: cue 2 stopped and rewound")) << readLog(dir).toStdString();
    EXPECT_EQ(readLog(dir).count("Playing 2 "), 1);

    // The MSC cue reaches the desk byte for byte.
    peer.send({0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '6', 0xF7});
    ASSERT_TRUE(waitForLog(dir, "Playing 6 ")) << readLog(dir).toStdString();
    EXPECT_TRUE(
        received(peer, {0xF0, 0x7F, 0x04, 0x02, 0x10, 0x01, '1', '2', '.', '5', 0x00, '3', 0xF7}));

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}
