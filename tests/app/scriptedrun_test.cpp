// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself, run as run-demo runs it: one GO, the show plays through
// by itself and the program closes once nothing plays or waits.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackserver.h"
#include "support/runprogram.h"
#include "support/testdir.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs tavrel on the show with --go --exit-when-done (at most 30 s), under
// `wrapper` (a program and its arguments that then runs tavrel) when given;
// returns its log.
QString runShow(const TestDir& dir, const QString& show,
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                QStringList wrapper = {}) {
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    QProcess p;
    p.setWorkingDirectory(dir.root());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    EXPECT_TRUE(useFreeNetworkPorts(ini));
    const QStringList args{show,           "--settings", ini, "--go", "--exit-when-done",
                           "--exit-after", "30"};
    if (wrapper.isEmpty())
        p.start(TAVREL_BIN, args);
    else
        p.start(wrapper.takeFirst(), wrapper + QStringList{TAVREL_BIN} + args);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(60000)) << "still running";
    if (p.state() != QProcess::NotRunning) p.kill();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile log(dir.path("LogFile.txt"));
    log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll());
}

// A show of one cue: a 30 s tone.
QString writeToneShow(const TestDir& dir) {
    const QString show = dir.path("show.cue");
    CueFile f;
    f.open(show, true);
    CueRecord r = newCueRecord(Settings());
    r.Description = "Tone";
    r.File = writeConstWav(dir, "tone.wav", 30 * 44100, 0.25f);
    f.write(0, r);
    return show;
}

QString readLog(const TestDir& dir) {
    QFile log(dir.path("LogFile.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll());
}

bool waitForLog(const TestDir& dir, const QString& text) {
    QElapsedTimer t;
    t.start();
    while (!readLog(dir).contains(text) && t.elapsed() < 30000)
        QThread::msleep(20);
    return readLog(dir).contains(text);
}

} // namespace

// A cue whose stop time lies before its start time plays from its start to
// the end of its file, ends there, moves on at its end, and the run closes.
TEST(ScriptedRun, ACueStoppingBeforeItsStartEndsAtTheEndOfItsFileAndTheRunCloses) {
    TestDir dir;
    const QString sound = writeConstWav(dir, "tone.wav", 4 * 44100, 0.25f);
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        const Settings s;
        CueRecord r = newCueRecord(s);
        r.Description = "Starts at 3, stops at 1";
        r.File = sound;
        r.StartTime = 3;
        r.StopTime = 1;
        r.Advance = "1";
        f.write(0, r);
        r.Description = "Played after the first ends";
        r.StartTime = 3.5;
        r.StopTime = 0;
        r.Advance = "0";
        r.AutoPlay = "1";
        f.write(1, r);
    }
    const QString log = runShow(dir, show);
    EXPECT_TRUE(log.contains("Playing 1 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Playing 2 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Scripted run done")) << log.toStdString();
}

// On a JACK server: the GO sounds on tavrel's ports; the server dies in the
// middle of the cue; the program goes on, says so, and ends on SIGTERM.
TEST(ScriptedRun, OnJackTheShowSoundsAndAServerThatDiesLeavesTheProgramRunning) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = writeToneShow(dir);
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "AudioOutput", "jack");
    server.nameClientsIn(ini);
    QProcess p;
    p.setWorkingDirectory(dir.root());
    p.setProcessEnvironment(server.environment());
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--go", "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Playing 1 ")) << readLog(dir).toStdString();
    EXPECT_TRUE(readLog(dir).contains("Audio output: JACK")) << readLog(dir).toStdString();
    JackRecorder recorder(2);
    ASSERT_TRUE(recorder.connect());
    EXPECT_TRUE(JackRecorder::waitFor([&] { return recorder.firstSoundCycle() >= 0; }, 20000));

    server.kill();
    EXPECT_TRUE(waitForLog(dir, "Sound output 1 stopped: the JACK server went away"))
        << readLog(dir).toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// A JACK server that hangs (stopped, not gone) while the show plays: the
// close (SIGTERM, or --exit-after as the "Exit" item does it) still writes
// the settings, and the teardown that waits on the server is cut short, so
// the program ends well before the 20 s it gives a main thread that never
// gets to its close.
TEST(ScriptedRun, AHungJackServerDoesNotHoldTheCloseAndTheSettingsAreWrittenFirst) {
    for (const bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "--exit-after");
        JackServer server(256);
        if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
        TestDir dir;
        const QString show = writeToneShow(dir);
        const QString ini = dir.path("tavrel.ini");
        IniFile(ini).writeString("Settings", "Logging", "1");
        IniFile(ini).writeString("Settings", "AudioOutput", "jack");
        server.nameClientsIn(ini);
        QProcess p;
        p.setWorkingDirectory(dir.root());
        p.setProcessEnvironment(server.environment());
        p.setProcessChannelMode(QProcess::SeparateChannels);
        ASSERT_TRUE(useFreeNetworkPorts(ini));
        QStringList args{show, "--settings", ini, "--go"};
        if (!signal)
            args << "--exit-after"
                 << "4";
        p.start(TAVREL_BIN, args);
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(waitForLog(dir, "Playing 1 ")) << readLog(dir).toStdString();
        ASSERT_TRUE(readLog(dir).contains("Audio output: JACK")) << readLog(dir).toStdString();
        server.freeze(true);
        if (signal) ::kill(pid_t(p.processId()), SIGTERM);
        const bool ended = p.waitForFinished(12000);
        server.freeze(false);
        ASSERT_TRUE(ended || p.waitForFinished(30000)) << "the program did not end";
        EXPECT_TRUE(ended) << "ended only after the server went on";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardError().contains("The close did not end in"));
        // The recent files are written at the close only.
        EXPECT_EQ(IniFile(ini).readString("RecentFiles", "Item0", {}).toStdString(),
                  show.toStdString())
            << "settings not written";
    }
}

// A show played through on a 48 kHz JACK server, as run-demo plays it: each
// cue starts when the one before it ends, the program mixes at the server's
// rate, and the log counts the periods missed and those our mixing made late.
// How many are late depends on the machine (the dummy server misses periods of
// its own when busy, and on a virtual machine time the host takes away counts
// as the thread's processor time), so only the counting is checked here; the
// benchmark measures late periods on a quiet machine.
TEST(ScriptedRun, OnJackAt48kHzAShowPlaysThroughAndTheLogCountsItsXruns) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.File = writeSineWav(dir, "sine.wav", 44100 * 3 / 2, 440.0, 2);
        for (int i = 0; i < 3; ++i) {
            r.Description = QString("Part %1").arg(i + 1);
            r.Advance = i < 2 ? "1" : "0";
            r.AutoPlay = i > 0 ? "1" : "0";
            f.write(i, r);
        }
    }
    IniFile(dir.path("tavrel.ini")).writeString("Settings", "AudioOutput", "jack");
    server.nameClientsIn(dir.path("tavrel.ini"));
    const QString log = runShow(dir, show, server.environment());
    for (const char* line : {"Audio output: JACK", "Sound output 1: 48000 Hz, period 256 frames",
                             "Playing 1 ", "Playing 3 ", "Scripted run done", "xruns while open"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
    static const QRegularExpression counts("(\\d+) xruns while open, (\\d+) of them by our mixing");
    const auto m = counts.match(log);
    EXPECT_TRUE(m.hasMatch()) << log.toStdString();
    // The process thread is the server's: real-time on a real-time server.
    static const QRegularExpression jackThread(
        "Sound output 1 mixes at (SCHED_\\w+) .*, the JACK server's");
    const auto t = jackThread.match(log);
    ASSERT_TRUE(t.hasMatch()) << log.toStdString();
    EXPECT_EQ(t.captured(1), server.realtime() ? "SCHED_FIFO" : "SCHED_OTHER");
}

// Without real-time rights (real-time priority and nice limits 0, a small
// locked-memory limit, no capability that passes them, no rtkit on the bus):
// one line names the scheduling the mixing thread got, why, and how to allow
// it; the show plays through.
TEST(ScriptedRun, WithoutRealtimeRightsTheLogSaysWhyOnceAndTheShowPlaysOn) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.File = writeConstWav(dir, "tone.wav", 44100 / 2, 0.25f);
        for (int i = 0; i < 2; ++i) {
            r.Description = QString("Part %1").arg(i + 1);
            r.Advance = i == 0 ? "1" : "0";
            r.AutoPlay = i > 0 ? "1" : "0";
            f.write(i, r);
        }
    }
    IniFile(dir.path("tavrel.ini")).writeString("Settings", "AudioOutput", "sdl");
    QStringList wrapper{"prlimit", "--rtprio=0", "--nice=0", "--memlock=65536", "--"};
    if (geteuid() == 0)
        wrapper << "setpriv"
                << "--bounding-set=-sys_nice,-ipc_lock"
                << "--";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.path("no-bus"));
    const QString log = runShow(dir, show, env, wrapper);
    static const QRegularExpression line(
        "Sound output 1 mixes at SCHED_OTHER nice -?\\d+; "
        "decoding at SCHED_OTHER nice 0; main thread at SCHED_OTHER nice 0 \\(SCHED_FIFO refused "
        "\\(Operation not permitted, real-time priority limit 0\\); "
        "no rtkit \\(no system bus\\); memory not locked .*\\): GOs may sound "
        "late on a busy machine; to allow it, .*limits.d");
    EXPECT_TRUE(line.match(log).hasMatch()) << log.toStdString();
    EXPECT_EQ(log.count("mixes at"), 1) << log.toStdString();
    EXPECT_EQ(log.count("to allow it"), 1) << log.toStdString();
    for (const char* l : {"Playing 1 ", "Playing 2 ", "Scripted run done"})
        EXPECT_TRUE(log.contains(l)) << l << "\n" << log.toStdString();
}

// AudioOutput=alsa: ALSA's default device, here routed by ALSA's JACK plugin
// (an ~/.asoundrc in the program's home) to a recording client.
TEST(ScriptedRun, AudioOutputAlsaPlaysTheShowThroughAlsasDefaultDevice) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString recorderName = server.clientName("recorder");
    dir.write(".asoundrc", ("pcm.!default {\n  type jack\n  playback_ports { 0 " + recorderName +
                            ":in_1 1 " + recorderName + ":in_2 }\n}\n")
                               .toUtf8());
    const QString show = writeToneShow(dir);
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "AudioOutput", "alsa");
    server.nameClientsIn(ini); // its MIDI clients join the server
    JackRecorder recorder(2);  // ALSA's plugin connects to it
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("HOME", dir.root());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    p.start(TAVREL_BIN, {show, "--settings", ini, "--go", "--exit-after", "120"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitForLog(dir, "Playing 1 ")) << readLog(dir).toStdString();
    const QString log = readLog(dir);
    EXPECT_TRUE(log.contains("Audio output: ALSA")) << log.toStdString();
    EXPECT_TRUE(log.contains("Sound output 1: 48000 Hz, period 256 frames")) << log.toStdString();
    if (server.realtime()) { // the test may use real-time scheduling, and so may the program
        EXPECT_TRUE(log.contains("Sound output 1 mixes at SCHED_FIFO priority 8; memory locked; "
                                 "decoding at SCHED_OTHER nice -10; main thread at SCHED_OTHER "
                                 "nice -10\n"))
            << log.toStdString();
    }
    EXPECT_TRUE(JackRecorder::waitFor([&] { return recorder.firstSoundCycle() >= 0; }, 20000));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// AudioOutput=sdl takes SDL's output even where a JACK server answers.
TEST(ScriptedRun, AudioOutputSdlPlaysTheShowThroughSdlAsBefore) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir dir;
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        CueRecord r = newCueRecord(Settings());
        r.Description = "Short";
        r.File = writeConstWav(dir, "tone.wav", 44100 / 2, 0.25f);
        f.write(0, r);
    }
    IniFile(dir.path("tavrel.ini")).writeString("Settings", "AudioOutput", "sdl");
    server.nameClientsIn(dir.path("tavrel.ini"));
    JackRecorder recorder(2);
    const QString log = runShow(dir, show, server.environment());
    EXPECT_TRUE(log.contains("Audio output: SDL")) << log.toStdString();
    EXPECT_TRUE(log.contains("Playing 1 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Scripted run done")) << log.toStdString();
    EXPECT_FALSE(recorder.connect()); // tavrel never joined the JACK server
}

// Settings a stranger or a slip of the hand made: the program still starts,
// says what it refused, ends on SIGTERM at once, and a file it refused to
// read keeps every byte.
TEST(ScriptedRun, HostileSettingsAreRefusedAndTheProgramStartsAndEnds) {
    struct Case {
        const char* name;
        QByteArray settings;
        const char* logged;
    };
    const Case cases[] = {
        {"numbers and texts",
         "[Settings]\nLogging=1\nMidiChannel=99\nClock=" + QByteArray(100000, 'h') +
             "\n[RecentFiles]\nCount=2147483647\nItem0=/nowhere/a.cue\n",
         "Setting MidiChannel=99 refused"},
        {"a file of 2 MB", "[Settings]\nLogging=1\n;" + QByteArray(2 * 1024 * 1024, 'x') + "\n",
         "is larger than 1 MB: not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString ini = dir.write("tavrel.ini", c.settings);
        // Free ports where the file is read (the large one is used as made).
        if (c.settings.size() <= IniFile::MaxBytes) {
            ASSERT_TRUE(useFreeNetworkPorts(ini));
        }
        QProcess p;
        p.setWorkingDirectory(dir.root());
        // The log of a settings file not read goes to the state folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", dir.root());
        p.setProcessEnvironment(env);
        p.start(TAVREL_BIN, {"--settings", ini, "--exit-after", "60"});
        ASSERT_TRUE(p.waitForStarted());
        const bool read = c.settings.size() <= IniFile::MaxBytes;
        const auto log = [&] {
            QFile f(dir.path(read ? "LogFile.txt" : "tavrel/LogFile.txt"));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QElapsedTimer waited;
        waited.start();
        while (!log().contains(c.logged) && waited.elapsed() < 30000)
            QThread::msleep(20);
        EXPECT_TRUE(log().contains(c.logged)) << log().toStdString();
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        if (!read) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == c.settings) << "the refused file was changed";
        }
    }
}

// The settings on a full disk: the program opens a show, plays and closes,
// every settings write fails, and the file keeps every line; the reason goes
// to the terminal.
TEST(ScriptedRun, OnAFullDiskTheSettingsKeepEveryLine) {
    FullDisk disk;
    if (!disk.ok()) GTEST_SKIP() << disk.whyNot().toStdString();
    TestDir dir;
    const QString show = writeToneShow(dir);
    const QString ini = disk.path("tavrel.ini");
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "LogFolder", dir.root()); // a disk with room
    IniFile(ini).writeString("CueFile", "Last", "/elsewhere/old.cue");
    QFile before(ini);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray settings = before.readAll();
    ASSERT_GT(settings.count('\n'), 3);
    disk.fill();

    ChildProgram p;
    ASSERT_TRUE(p.start(TAVREL_BIN, {show, "--settings", ini, "--go", "--exit-after", "2"}));
    ASSERT_TRUE(p.waitForFinished(60000)) << "still running";
    EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == 0) << p.output().toStdString();
    EXPECT_TRUE(p.output().contains("settings not saved: Could not write " + ini +
                                    ": No space left on device"))
        << p.output().toStdString();
    QFile after(ini);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), settings);
    EXPECT_EQ(disk.names(), QStringList{"tavrel.ini"});
    EXPECT_TRUE(readLog(dir).contains("Settings not saved: Could not write " + ini))
        << readLog(dir).toStdString();
}
