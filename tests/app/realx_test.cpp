// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a real X server, driven as an operator drives it: keys
// held on the keyboard (with the server's own auto-repeat), the pointer, the
// menus, message boxes and signals. What it did is read from its log, its
// windows and the screen.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/jackserver.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr QRgb CreamPixel = 0xFFFFFBF0; // the selected row ($F0FBFF)
constexpr QRgb LimePixel = 0xFF00FF00;  // the type cell of a playing cue

struct RealProgram : ::testing::Test {
    TestDir dir;
    QString ini = dir.path("tavrel.ini");
    std::unique_ptr<XServer> x;
    QProcess program;
    QProcessEnvironment extraEnv; // added to the program's environment

    RealProgram() { IniFile(ini).writeString("Settings", "Logging", "2"); }
    ~RealProgram() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    // A show of `count` cues made from new cues changed by `edit`.
    QString writeShow(int count, const std::function<void(int, CueRecord&)>& edit) {
        const QString path = dir.path("show.cue");
        EXPECT_TRUE(writeTestShow(path, count, edit));
        return path;
    }
    // Cues of a tone that move the list on as they start.
    QString advancingShow(int count) {
        const QString tone = writeConstWav(dir, "tone.wav", 44100 * 20, 0.2f);
        return writeShow(count, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.Advance = "2";
        });
    }
    void start(const QStringList& args, QSize screen = {1280, 1024},
               const QString& path = QString()) {
        x = std::make_unique<XServer>(screen);
        ASSERT_TRUE(x->running());
        QProcessEnvironment env = x->environment();
        env.insert("SDL_AUDIODRIVER", "dummy");
        if (!path.isNull()) env.insert("PATH", path);
        env.insert(extraEnv);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.root());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_TRUE(useFreeNetworkPorts(ini));
        program.start(TAVREL_BIN, QStringList{"--settings", ini} + args);
        ASSERT_TRUE(program.waitForStarted());
    }
    QString log() const { return QString::fromLocal8Bit(dir.read("LogFile.txt")); }
    bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs || program.state() == QProcess::NotRunning) return done();
            QThread::msleep(50);
        }
        return true;
    }
    bool waitForLog(const QString& text) {
        return waitFor([&] { return log().contains(text); });
    }
    // The cues fired so far, in order.
    QStringList fired() const {
        QStringList cues;
        static const QRegularExpression playing("Playing (\\d+) Action");
        for (auto it = playing.globalMatch(log()); it.hasNext();)
            cues << it.next().captured(1);
        return cues;
    }
    // The main window once the show is open and its first cue selected.
    QString mainWindow() {
        const QString id = x->waitForWindow("show.cue");
        EXPECT_FALSE(id.isEmpty());
        EXPECT_TRUE(waitForLog("Window settled")) << log().toStdString();
        bool ok = false;
        x->xdotool({"windowfocus", "--sync", id}, &ok);
        EXPECT_TRUE(ok);
        return id;
    }
    bool boxShown(const QString& title) {
        return !x->xdotool({"search", "--onlyvisible", "--name", title}).isEmpty();
    }
    void terminate() {
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    }
};

// The rows of the screen that hold a pixel of `colour`: top and bottom.
std::pair<int, int> rowsOf(const QImage& screen, QRgb colour) {
    int top = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        int count = 0;
        for (int col = 0; col < screen.width(); ++col)
            count += screen.pixel(col, y) == colour;
        if (count < 8) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    return {top, bottom};
}

} // namespace

TEST_F(RealProgram, AHeldPlayKeyFiresOneCueThenEachPressTheNext) {
    start({advancingShow(4)});
    mainWindow();
    // Held for 0.9 s: the X server repeats the key every 40 ms after 300 ms,
    // on a busy machine (as during a show with other programs running).
    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < QThread::idealThreadCount() + 1; ++i) {
        busy.push_back(std::make_unique<QProcess>());
        busy.back()->start("timeout", {"3", "sh", "-c", "while :; do :; done"});
    }
    x->xdotool({"keydown", "Return"});
    QThread::msleep(900);
    x->xdotool({"keyup", "Return"});
    for (auto& p : busy)
        p->waitForFinished(10000);
    ASSERT_TRUE(waitFor([&] { return !fired().isEmpty(); })) << log().toStdString();
    ASSERT_TRUE(waitForLog("Key: ")); // the repeats did arrive
    QThread::msleep(500);             // any late repeat is handled by now
    EXPECT_EQ(fired(), QStringList{"1"}) << log().toStdString();

    x->xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return fired().size() == 2; })) << log().toStdString();
    EXPECT_EQ(fired(), (QStringList{"1", "2"}));
}

// The play key on a JACK server: the key goes through the X server to the
// program, and the cue sounds on tavrel's ports. (How many cycles after the
// key is the benchmark's measure; here it only has to be the key's doing.)
TEST_F(RealProgram, ThePlayKeySoundsOnAJackServer) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    extraEnv.insert("JACK_DEFAULT_SERVER", server.name());
    IniFile(ini).writeString("Settings", "AudioOutput", "jack");
    server.nameClientsIn(ini);
    start({advancingShow(2)});
    mainWindow();
    ASSERT_TRUE(waitForLog("Sound output 1: 48000 Hz")) << log().toStdString();
    JackRecorder recorder(2);
    ASSERT_TRUE(recorder.connect());
    ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder.cycles() >= 20; }, 20000));
    EXPECT_EQ(recorder.firstSoundCycle(), -1); // nothing sounds before the key
    const int64_t before = recorder.cycles();
    x->xdotool({"key", "Return"});
    ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder.firstSoundCycle() >= 0; }, 20000));
    EXPECT_GE(recorder.firstSoundCycle(), before);
    EXPECT_EQ(fired(), QStringList{"1"}) << log().toStdString();
    terminate();
}

TEST_F(RealProgram, TheSelectedRowStaysHighlightedAfterAFire) {
    start({advancingShow(4)});
    mainWindow();
    x->xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return !fired().isEmpty(); })) << log().toStdString();
    // The fired cue's type cell turns lime; the list moved on to the next
    // row, which shows the selection.
    std::pair<int, int> playing, selected;
    EXPECT_TRUE(waitFor([&] {
        const QImage screen = x->screenshot();
        playing = rowsOf(screen, LimePixel);
        selected = rowsOf(screen, CreamPixel);
        return playing.first >= 0 && selected.first > playing.second - 2;
    })) << "lime rows "
        << playing.first << "-" << playing.second << ", cream rows " << selected.first << "-"
        << selected.second;
    EXPECT_LT(selected.first, playing.second + 4);
    EXPECT_LT(selected.second - selected.first, 40); // one row
}

TEST_F(RealProgram, TheHotSlideWindowOpensInsideTheScreen) {
    // The window's default place reaches past the right edge of this screen;
    // the time display sits at its right.
    const QString show = advancingShow(2);
    start({show}, {1440, 900});
    const QString id = mainWindow();
    x->xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return !fired().isEmpty(); }));

    // Where the time display is in a window of that size.
    QPoint timeDisplay;
    {
        TTavrelForm probe(dir.path("probe.ini"));
        probe.setGeometry(x->windowGeometry(id));
        probe.show();
        QTest::qWait(50);
        auto* group = probe.findChild<QGroupBox*>("timeGroup");
        timeDisplay = group->mapTo(&probe, group->rect().center());
        probe.close();
    }
    const QRect main = x->windowGeometry(id);
    const QPoint target = main.topLeft() + timeDisplay;
    ASSERT_LT(target.x(), 1440);
    x->xdotool({"mousemove", QString::number(target.x()), QString::number(target.y())});
    const QString slide = x->waitForWindow("Hot Slide");
    ASSERT_FALSE(slide.isEmpty()) << "no hot slide over " << target.x() << "," << target.y();
    // Its opening animation ends inside the screen.
    QRect shown;
    EXPECT_TRUE(waitFor([&] {
        shown = x->windowGeometry(slide);
        return shown.width() == 300;
    }));
    EXPECT_TRUE(QRect(0, 0, 1440, 900).contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

TEST_F(RealProgram, AMissingFirstCueIsAskedAboutOnceAndGoSaysWhatIsWrongWithoutABox) {
    const QString tone = writeConstWav(dir, "tone.wav", 44100, 0.2f);
    start({writeShow(2,
                     [&](int i, CueRecord& r) { r.File = i == 0 ? dir.path("gone.wav") : tone; })});
    // Loading asks whether to go on (the operator opened the show and
    // answers); preparing the first cue then tells of its missing file in a
    // notice. Each box is answered with Return.
    int boxes = 0;
    for (;;) {
        QString box;
        ASSERT_TRUE(waitFor([&] {
            box = x->xdotool({"search", "--onlyvisible", "--name", "Missing Sound File"});
            return !box.isEmpty() || log().contains("Window settled");
        })) << log().toStdString();
        if (box.isEmpty()) break;
        box = box.section('\n', 0, 0);
        ASSERT_LT(++boxes, 6);
        x->xdotool({"windowfocus", "--sync", box});
        x->xdotool({"key", "Return"});
        ASSERT_TRUE(waitFor([&] {
            return !x->xdotool({"search", "--onlyvisible", "--name", "Missing Sound File"})
                        .split('\n')
                        .contains(box);
        }));
    }
    EXPECT_EQ(boxes, 1) << "the load's question only";
    EXPECT_TRUE(log().contains("Notice: Missing Sound File: Could not find"))
        << log().toStdString();

    mainWindow();
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(waitForLog("Notice: Missing Sound File: Cue 1 cannot play")) << "GO said nothing";
    EXPECT_FALSE(boxShown("Missing Sound File"));
    EXPECT_FALSE(boxShown("No Cue selected"));
    terminate();
}

TEST_F(RealProgram, SigtermAndExitAfterEndTheProgramWithAStartUpBoxOpen) {
    const QString show = writeShow(1, [&](int, CueRecord& r) { r.File = dir.path("gone.wav"); });
    start({show});
    ASSERT_FALSE(x->waitForWindow("Missing Sound File").isEmpty());
    terminate();

    start({show, "--exit-after", "1"});
    ASSERT_TRUE(program.waitForFinished(60000)) << "--exit-after did not end it";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

TEST_F(RealProgram, HelpManualWithoutABrowserTellsWhereTheManualIs) {
    // No launcher can be found on an empty search path.
    start({}, {1280, 1024}, dir.path("nothing"));
    const QString id = x->waitForWindow("Please Open your Cue file");
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitForLog("Window settled"));
    // Alt+H opens the Help menu (a window of its own); Return takes its first
    // item, "Manual".
    const auto windows = [&] {
        return x->xdotool({"search", "--onlyvisible", "--class", "tavrel"}).split('\n').size();
    };
    const qsizetype before = windows();
    x->xdotool({"windowfocus", "--sync", id});
    x->xdotool({"key", "alt+h"});
    ASSERT_TRUE(waitFor([&] { return windows() > before; })) << "the Help menu did not open";
    x->xdotool({"key", "Return"});
    EXPECT_FALSE(x->waitForWindow("Manual").isEmpty()) << "nothing told the operator";
}

// A show that cannot be written says so in the window title as soon as it
// opens, without a box.
TEST_F(RealProgram, AReadOnlyShowSaysSoInTheWindowTitle) {
    const QString show = writeShow(1, [](int, CueRecord& r) { r.File = "0"; });
    ScopedImmutable locked(show);
    if (!locked.ok()) GTEST_SKIP() << "cannot make a file immutable here";
    start({show, "--exit-after", "120"});
    mainWindow();
    EXPECT_EQ(x->xdotool({"search", "--name", "show.cue", "getwindowname"}),
              "Tavrel Studio Reri - using show.cue (read-only)");
    terminate();
}

// The cue file tools are in the File menu of the real program: D in the open
// menu takes "Export Cue Descriptions", which writes the list beside the show
// and says where.
TEST_F(RealProgram, ExportCueDescriptionsFromTheFileMenuWritesTheListAndSaysWhere) {
    const QString show = writeShow(2, [](int i, CueRecord& r) {
        r.File = i == 0 ? "0" : "1";
        r.Description = i == 0 ? "Wait" : "Stop the wait";
    });
    start({show});
    const QString id = mainWindow();
    const auto windows = [&] {
        return x->xdotool({"search", "--onlyvisible", "--class", "tavrel"}).split('\n').size();
    };
    const qsizetype before = windows();
    // A click on "File" (Alt+F is also the Fade button's key).
    x->xdotool({"mousemove", "--window", id, "20", "8", "click", "1"});
    ASSERT_TRUE(waitFor([&] { return windows() > before; })) << "the File menu did not open";
    x->xdotool({"key", "d"});
    EXPECT_FALSE(x->waitForWindow("Export complete").isEmpty()) << log().toStdString();
    EXPECT_EQ(dir.read("show.cue.txt"), "Next Track\r\nWait\r\nStop the wait\r\n");
}

namespace {

// The program ends on SIGTERM within 3 s and writes its settings.
void endsInTimeWithItsSettings(QProcess& program, const QString& ini) {
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(3000)) << "the program did not end within 3 s";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(IniFile(ini).readString("Settings", "Width", "").isEmpty())
        << "the settings were not written";
}

} // namespace

// A JACK server that hangs (stopped) from the start, where the program plays
// through it or only takes its MIDI ports from it: the window comes up, the
// operator is told, the play key fires, a second copy starts too, and
// SIGTERM ends the program at once with its settings written.
class HungJackAtStart : public RealProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(HungJackAtStart, TheWindowComesUpTheKeysWorkAndTheProgramEndsInTime) {
    const bool midiOnly = GetParam();
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    extraEnv.insert("JACK_DEFAULT_SERVER", server.name());
    IniFile settings(ini);
    settings.writeString("Settings", "AudioOutput", midiOnly ? "sdl" : "jack");
    settings.writeString("Settings", "MidiSystem", "jack");
    if (midiOnly) settings.writeString("Settings", "MidiInPort", "keys:out");
    server.nameClientsIn(ini);
    const QString show = advancingShow(3);
    server.pause();
    QElapsedTimer t;
    t.start();
    start({show});
    mainWindow();
    // Measured here: about 2 s (one request's limit, the rest refused at
    // once); a hang would never come up.
    EXPECT_LT(t.elapsed(), 15000);
    ASSERT_TRUE(waitForLog("Notice: Sound output not answering")) << log().toStdString();
    EXPECT_TRUE(log().contains("The JACK server is not answering")) << log().toStdString();
    EXPECT_FALSE(boxShown("Hardware Initialize problem"));
    x->xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return !fired().isEmpty(); })) << log().toStdString();

    TestDir second;
    const QString secondIni = second.path("tavrel.ini");
    IniFile(secondIni).writeString("Settings", "AudioOutput", "jack");
    IniFile(secondIni).writeString("Settings", "Logging", "2");
    server.nameClientsIn(secondIni);
    ASSERT_TRUE(useFreeNetworkPorts(secondIni));
    QProcess copy;
    QProcessEnvironment env = program.processEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    copy.setProcessEnvironment(env);
    copy.setWorkingDirectory(second.root());
    copy.start(TAVREL_BIN, {"--settings", secondIni});
    ASSERT_TRUE(copy.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return second.read("LogFile.txt").contains("Window settled"); }))
        << second.read("LogFile.txt").toStdString();
    endsInTimeWithItsSettings(copy, secondIni);
    endsInTimeWithItsSettings(program, ini);
}

INSTANTIATE_TEST_SUITE_P(Output, HungJackAtStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MidiOnly" : "Sound"; });

// A JACK server that stops while a cue plays: the program sees that no
// period comes and tells the operator, the keys still fire, it is told when
// the server goes on, and SIGTERM ends it in time with its settings written
// while the server is stopped again.
TEST_F(RealProgram, AJackServerThatStopsWhilePlayingIsToldAndTheProgramEndsInTime) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    extraEnv.insert("JACK_DEFAULT_SERVER", server.name());
    IniFile(ini).writeString("Settings", "AudioOutput", "jack");
    server.nameClientsIn(ini);
    start({advancingShow(3)});
    mainWindow();
    ASSERT_TRUE(waitForLog("Sound output 1: 44100 Hz")) << log().toStdString();
    {
        JackRecorder recorder(2);
        ASSERT_TRUE(recorder.connect());
        x->xdotool({"key", "Return"});
        ASSERT_TRUE(JackRecorder::waitFor([&] { return recorder.firstSoundCycle() >= 0; }, 20000));
    }
    server.pause();
    ASSERT_TRUE(waitForLog("Sound output 1 is not answering")) << log().toStdString();
    EXPECT_TRUE(log().contains("Notice: Sound output not answering")) << log().toStdString();
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return fired().size() == 2; })) << log().toStdString();
    server.resume();
    EXPECT_TRUE(waitForLog("Sound output 1 answers again")) << log().toStdString();
    server.pause(); // and it ends while the server is stopped
    endsInTimeWithItsSettings(program, ini);
}

// A cue whose file is 4 GB of zeros under a sound file's name: selecting it
// refuses the file within a second (the log's times), a notice says so (no
// box takes the keys), and the next cue fires from the play key.
TEST_F(RealProgram, ABigFileThatIsNoSoundIsRefusedAtOnceAndTheKeysGoOn) {
    const QString zeros = dir.path("zeros.mp3");
    ASSERT_TRUE(QFile::resize(dir.write("zeros.mp3", QByteArray()), qint64(4) << 30));
    const QString tone = writeConstWav(dir, "tone.wav", 44100 * 20, 0.2f);
    const QString show = writeShow(2, [&](int i, CueRecord& r) { r.File = i == 0 ? zeros : tone; });
    start({show});
    ASSERT_TRUE(waitForLog("Notice: Sound File problem")) << log().toStdString();
    static const QRegularExpression times(
        "(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) - LoadBass\\n(?:.*\\n)*?"
        "(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) - Sound File problem: can't play .*zeros\\.mp3");
    const auto m = times.match(log());
    ASSERT_TRUE(m.hasMatch()) << log().toStdString();
    const auto ms = [&](int first) {
        return ((m.captured(first).toInt() * 60 + m.captured(first + 1).toInt()) * 60 +
                m.captured(first + 2).toInt()) *
                   1000 +
               m.captured(first + 3).toInt();
    };
    // Measured here: about 0.25 s; reading the file whole took over a minute.
    EXPECT_LT(ms(5) - ms(1), 1000) << log().toStdString();
    std::printf("refused in %d ms\n", ms(5) - ms(1));
    EXPECT_TRUE(x->waitForWindow("Sound File problem", 300).isEmpty());
    mainWindow();
    x->xdotool({"key", "Down"});
    ASSERT_TRUE(waitForLog("Parsing Cue 2")) << log().toStdString();
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return fired() == QStringList{"2"}; })) << log().toStdString();
    terminate();
}
