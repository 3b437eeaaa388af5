// SPDX-License-Identifier: GPL-3.0-or-later
// The web remote in a real browser: headless Chromium, driven by Selenium
// (browser_remote.py), against the real program under Xvfb playing on a
// private JACK server, whose output a JACK recorder hears.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackserver.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Port 0 makes the system pick an unused port. The probe closes on return, which leaves the number
// free for the program to listen on later. The result is 0 if the probe could not listen.
int freeTcpPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

// Each test adds its own settings to `ini`, calls start() and then runScript(). The order matters:
// the program is handed the settings file at launch, and the script needs a running server to talk
// to. The X server and both processes belong to the fixture, so they last until the test body has
// ended.
struct BrowserRun : ::testing::Test {
    TestDir dir;
    // Built from dir, so it has to stay declared below it: members are initialised in the order of
    // their declaration.
    QString ini = dir.path("tavrel.ini");
    std::unique_ptr<XServer> x;
    QProcess program;
    QProcess script;
    int port = freeTcpPort();

    BrowserRun() {
        IniFile s(ini);
        s.writeString("Settings", "Logging", "1");
        s.writeInteger("Settings", "WebRemotePort", port);
        s.writeString("Settings", "WebRemoteCode", "246810");
        s.writeString("Settings", "WebRemoteViewCode", "135790");
    }
    // The body runs before the members are destroyed, so both processes are stopped while their X
    // server and directory still exist. The browser script goes first, then the program it talks
    // to.
    ~BrowserRun() override {
        for (QProcess* p : {&script, &program})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    }
    QString log() const { return QString::fromLocal8Bit(dir.read("LogFile.txt")); }
    // Searches the whole log again at each poll, so a text written before the call counts too.
    // False means the limit passed without it.
    bool waitForLog(const QString& text) {
        return JackRecorder::waitFor([&] { return log().contains(text); }, 30000);
    }
    // ASSERT_* needs a function returning void, and a failed one leaves start(), not the test that
    // called it.
    void start(QProcessEnvironment env, const QString& show) {
        x = std::make_unique<XServer>(QSize(1280, 1024));
        ASSERT_TRUE(x->running());
        env.insert("DISPLAY", x->display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("SDL_AUDIODRIVER", "dummy");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.root());
        // Works on the settings file, so it has to come before the program is launched with it.
        ASSERT_TRUE(useFreeNetworkPorts(ini));
        QStringList args{"--settings", ini};
        // The show goes in front, giving "show.cue --settings tavrel.ini"; with an empty `show`
        // the program gets the settings alone.
        if (!show.isEmpty()) args.prepend(show);
        program.start(TAVREL_BIN, args);
        ASSERT_TRUE(program.waitForStarted());
        // A started process need not be listening yet. Without this wait the browser could ask for
        // the page too early.
        ASSERT_TRUE(waitForLog("Web remote: listening")) << log().toStdString();
    }
    // Runs the browser script; each "ASK what" is answered by `answer`.
    // Returns the steps it reported.
    QStringList runScript(const QStringList& args,
                          const std::function<bool(const QString&)>& answer) {
        script.setProgram(SYSTEM_PYTHON3);
        script.setArguments(QStringList{BROWSER_SCRIPT} + args);
        // Keeps error output out of the steps, so it can be printed on its own when the exit code
        // is wrong.
        script.setProcessChannelMode(QProcess::SeparateChannels);
        script.start();
        EXPECT_TRUE(script.waitForStarted());
        QStringList steps;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 240000) {
            // Buffered lines are taken first: several may arrive in one read, and
            // waitForReadyRead() waits for new data, not for what is already here.
            if (!script.canReadLine() && !script.waitForReadyRead(200)) {
                // The script may exit with lines still unread, so the loop ends only when the
                // process is gone and no whole line is left.
                if (script.state() == QProcess::NotRunning && !script.canReadLine()) break;
                continue;
            }
            const QString line = QString::fromUtf8(script.readLine()).trimmed();
            if (line.startsWith("ASK ")) {
                // Drops the four characters of "ASK ", so "ASK heard" calls answer("heard").
                // Questions do not become steps; other lines that are not empty do.
                const bool yes = answer(line.mid(4));
                script.write(yes ? "yes\n" : "no\n");
            } else if (!line.isEmpty()) {
                steps << line;
            }
        }
        script.waitForFinished(30000);
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        return steps;
    }
};

// Silence from now on: `cycles` cycles in a row without a sample.
bool staysSilent(JackRecorder& rec, int cycles) {
    // The target moves with each new sound. With the last sound in cycle 500 and `cycles` 40, this
    // turns true at cycle 541. The max() makes a recorder that heard nothing count from cycle 0
    // instead of from a negative number.
    return JackRecorder::waitFor(
        [&] { return rec.cycles() > std::max<int64_t>(rec.lastSoundCycle(), 0) + cycles; }, 30000);
}

// firstSoundCycle() is negative while nothing has sounded. A sound from before the call counts
// too, unless resetSound() has cleared it.
bool heard(JackRecorder& rec) {
    return JackRecorder::waitFor([&] { return rec.firstSoundCycle() >= 0; }, 15000);
}

} // namespace

TEST_F(BrowserRun, AStageManagerLogsInFiresHearsStopsAndSelectsAndIntrudersAreRefused) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    // A constant level has no zero samples that could pass for silence, and the length, a minute
    // at 44100 Hz, keeps a cue from soon ending by itself and looking like a successful stop.
    const QString tone = writeConstWav(dir, "tone.wav", 44100 * 60, 0.25f);
    const QString show = dir.path("show.cue");
    const char* names[] = {"Rain", "Thunder", "Wind", "Birds"};
    ASSERT_TRUE(writeTestShow(show, 4, [&](int i, CueRecord& r) {
        r.File = tone;
        r.Description = names[i];
    }));
    {
        IniFile s(ini);
        s.writeString("Settings", "AudioOutput", "jack");
        s.writeInteger("Settings", "GoGuardMs", 1000);
    }
    server.nameClientsIn(ini);
    start(server.environment(), show);
    ASSERT_TRUE(waitForLog("Audio output: JACK")) << log().toStdString();
    JackRecorder rec(2);
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.connect(); }, 30000));
    // Some cycles must have been recorded first, or the -1 below would only show that the recorder
    // had not run.
    ASSERT_TRUE(JackRecorder::waitFor([&] { return rec.cycles() >= 8; }, 30000));
    ASSERT_EQ(rec.firstSoundCycle(), -1);

    const QString base = QString("http://127.0.0.1:%1/").arg(port);
    const QStringList steps =
        runScript({"operate", base, "246810", "135790", dir.root()}, [&](const QString& what) {
            if (what == "heard") return heard(rec);
            // Clearing the sound after each confirmed silence makes the next "heard" wait for a
            // new one. It also gives the check after the script its meaning: -1 there says nothing
            // has sounded since the last silence.
            if (what == "silent") {
                if (!staysSilent(rec, 40)) return false;
                rec.resetSound();
                return true;
            }
            return false;
        });
    EXPECT_EQ(steps, (QStringList{"OK wrong code", "OK list", "OK go", "OK stop all", "OK select",
                                  "OK refused sessions", "OK view only", "DONE"}));
    EXPECT_EQ(rec.firstSoundCycle(), -1) << "the view-only GO sounded";

    // One GO from the page, recorded with its source and address; the second
    // tap fell inside GO protection; the codes never reach the log.
    const QString report = QString::fromUtf8(dir.read("ShowReport.txt"));
    EXPECT_EQ(report.count("\tweb 127.0.0.1\t"), 1) << report.toStdString();
    // Exactly one line in the whole report, so neither the second tap nor the view-only GO was
    // recorded as a cue fired.
    EXPECT_EQ(report.count('\n'), 1) << report.toStdString();
    const QString text = log();
    EXPECT_TRUE(text.contains("Web remote: go from 127.0.0.1")) << text.toStdString();
    EXPECT_TRUE(text.contains("Web remote: stopAll from 127.0.0.1"));
    EXPECT_TRUE(text.contains("Web remote: go from 127.0.0.1 refused (view only)"));
    EXPECT_TRUE(text.contains("Web remote: wrong pass code from 127.0.0.1")) << text.toStdString();
    for (const char* secret : {"246810", "135790"})
        EXPECT_FALSE(text.contains(secret)) << secret;
    EXPECT_FALSE(x->xdotool({"search", "--onlyvisible", "--name", "Web"}).size() > 0)
        << "a box opened in the window";

    // The pictures of the page, kept with the test's files for a look.
    for (const char* shot : {"web-phone.png", "web-phone-playing.png", "web-tablet.png"}) {
        const QImage image(dir.path(shot));
        EXPECT_FALSE(image.isNull()) << shot;
        const QString keep = qEnvironmentVariable("TAVREL_WEB_SHOTS");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            // QFile::copy() does not overwrite, so a picture from an earlier run has to go first.
            QFile::remove(keep + "/" + shot);
            QFile::copy(dir.path(shot), keep + "/" + shot);
        }
    }
}

TEST_F(BrowserRun, ABrowserOnAHostOutsideAllowedHostsGetsNoPage) {
    {
        IniFile s(ini);
        s.writeString("Settings", "AudioOutput", "sdl");
        s.writeString("Settings", "AllowedHosts", "10.9.9.9");
    }
    start(QProcessEnvironment::systemEnvironment(), {});
    const QStringList steps =
        runScript({"refused", QString("http://127.0.0.1:%1/").arg(port), "246810"},
                  [](const QString&) { return false; });
    EXPECT_EQ(steps, (QStringList{"OK refused host", "DONE"}));
    // Polled, as the script may be done before the line is in the log.
    EXPECT_TRUE(waitForLog("Web remote: connection from 127.0.0.1 refused (not in AllowedHosts)"))
        << log().toStdString();
}

TEST_F(BrowserRun, WithGoToBeConfirmedTheFirstTapOnlyAsks) {
    {
        IniFile s(ini);
        s.writeString("Settings", "AudioOutput", "sdl");
        s.writeInteger("Settings", "WebRemoteConfirmGo", 1);
    }
    const QString show = dir.path("show.cue");
    const QString tone = writeConstWav(dir, "tone.wav", 44100, 0.25f);
    ASSERT_TRUE(writeTestShow(show, 2, [&](int, CueRecord& r) { r.File = tone; }));
    start(QProcessEnvironment::systemEnvironment(), show);
    const QString fired = "Web remote: go from 127.0.0.1";
    const QStringList steps = runScript(
        {"confirm", QString("http://127.0.0.1:%1/").arg(port), "246810"}, [&](const QString& what) {
            // The pause gives a GO sent by mistake on the first tap time to reach the log; an
            // immediate look could miss it. "fired" needs no pause, since waitForLog() polls.
            if (what == "not fired") {
                QThread::msleep(300);
                return !log().contains(fired);
            }
            return what == "fired" && waitForLog(fired);
        });
    EXPECT_EQ(steps, (QStringList{"OK confirm", "DONE"}));
}
