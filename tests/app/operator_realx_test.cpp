// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's view and GO safety with the real program on a real X
// server: play keys pressed on the keyboard, the Playing panel on the screen.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"
#include "tavrel/playback/playingcues.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// One fill of the Playing panel as the program traced it.
struct PanelLine {
    int cue = 0, kind = 0, state = 0;
    double elapsed = 0, length = 0;
};
using PanelFill = std::vector<PanelLine>;

struct OperatorProgram : ::testing::Test {
    TestDir dir;
    QString ini = dir.path("tavrel.ini");
    std::unique_ptr<XServer> x;
    QProcess program;

    OperatorProgram() {
        IniFile(ini).writeString("Settings", "Logging", "2");
        // SDL's dummy card: a JACK server of another test may come and go.
        IniFile(ini).writeString("Settings", "AudioOutput", "sdl");
    }
    ~OperatorProgram() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
    void setting(const char* key, const QString& value) {
        IniFile(ini).writeString("Settings", key, value);
    }
    // Cues of a long tone that move the list on as they start.
    QString advancingShow(int count) {
        const QString tone = writeConstWav(dir, "tone.wav", 44100 * 20, 0.2f);
        const QString path = dir.path("show.cue");
        EXPECT_TRUE(writeTestShow(path, count, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.Advance = "2";
        }));
        return path;
    }
    void start(const QStringList& args) {
        x = std::make_unique<XServer>(QSize(1280, 1024));
        ASSERT_TRUE(x->running());
        QProcessEnvironment env = x->environment();
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_PLAYING_TRACE", dir.path("panel.trace"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.root());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_TRUE(useFreeNetworkPorts(ini));
        program.start(TAVREL_BIN, QStringList{"--settings", ini} + args);
        ASSERT_TRUE(program.waitForStarted());
    }
    QString log() const { return QString::fromLocal8Bit(dir.read("LogFile.txt")); }
    // The complete fills of the Playing panel so far, oldest first.
    std::vector<PanelFill> panelFills() const {
        std::vector<PanelFill> fills;
        PanelFill fill;
        bool open = false;
        for (const QString& line : QString::fromLatin1(dir.read("panel.trace")).split('\n')) {
            if (line.startsWith("@ ")) {
                fill.clear();
                open = true;
            } else if (line == "end" && open) {
                fills.push_back(fill);
                open = false;
            } else if (open) {
                const QStringList f = line.split('|');
                if (f.size() == 5)
                    fill.push_back({f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toDouble(),
                                    f[4].toDouble()});
            }
        }
        return fills;
    }
    // Waits for a fill for which `match` holds, and returns it.
    PanelFill waitForFill(const std::function<bool(const PanelFill&)>& match) {
        PanelFill found;
        waitFor([&] {
            for (const PanelFill& f : panelFills())
                if (match(f)) found = f;
            return !found.empty() || false;
        });
        return found;
    }
    void saveScreen(const QString& name) {
        const QString folder = qEnvironmentVariable("TAVREL_TEST_SCREENSHOTS");
        if (folder.isEmpty()) return;
        const QRect window = x->windowGeometry(x->waitForWindow("show.cue"));
        const QImage screen = x->screenshot();
        (window.isValid() ? screen.copy(window) : screen).save(folder + "/" + name);
    }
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
    QStringList fired() const {
        QStringList cues;
        static const QRegularExpression playing("Playing (\\d+) Action");
        for (auto it = playing.globalMatch(log()); it.hasNext();)
            cues << it.next().captured(1);
        return cues;
    }
    QString mainWindow() {
        // Generous: the machine may be busy with other programs.
        const QString id = x->waitForWindow("show.cue", 60000);
        EXPECT_FALSE(id.isEmpty());
        EXPECT_TRUE(waitFor([&] { return log().contains("Window settled"); }, 60000))
            << log().toStdString();
        bool ok = false;
        x->xdotool({"windowfocus", "--sync", id}, &ok);
        EXPECT_TRUE(ok);
        return id;
    }
    // Two presses of the play key `gapMs` apart; waits until the program
    // has seen both (a refused one is logged, a passed one fires).
    void twoPlayKeys(int gapMs) {
        const int before = fired().size() + log().count("GO ignored");
        x->xdotool({"key", "Return"});
        QThread::msleep(gapMs);
        x->xdotool({"key", "Return"});
        EXPECT_TRUE(waitFor([&] {
            return fired().size() + log().count("GO ignored") >= before + 2;
        })) << log().toStdString();
    }
};

} // namespace

TEST_F(OperatorProgram, GoProtectionIgnoresASecondPlayKeyTooSoonAfterTheFirst) {
    setting("GoGuardMs", "500");
    start({advancingShow(6)});
    mainWindow();
    twoPlayKeys(200);
    EXPECT_EQ(fired(), QStringList{"1"});
    EXPECT_TRUE(log().contains("GO ignored: play key")) << log().toStdString();
    QThread::msleep(800);
    twoPlayKeys(700);
    EXPECT_EQ(fired(), (QStringList{"1", "2", "3"})) << log().toStdString();
}

TEST_F(OperatorProgram, WithoutGoProtectionBothPlayKeysFire) {
    start({advancingShow(4)});
    mainWindow();
    twoPlayKeys(200);
    EXPECT_EQ(fired(), (QStringList{"1", "2"})) << log().toStdString();
    EXPECT_FALSE(log().contains("GO ignored"));
}

namespace {
const PanelLine* lineOf(const PanelFill& fill, int cue) {
    for (const PanelLine& l : fill)
        if (l.cue == cue) return &l;
    return nullptr;
}
// Pixels of the screen in `colour`.
int pixelsOf(const QImage& screen, TColor colour) {
    const QRgb want = qRgb(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
    int n = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int col = 0; col < screen.width(); ++col)
            n += screen.pixel(col, y) == want;
    return n;
}
} // namespace

// A looping background, a Normal cue paused and resumed, and a fade out of
// the background: the panel follows each with the right times and states,
// in the Light and the Black scheme.
class PlayingPanelShow : public OperatorProgram, public ::testing::WithParamInterface<int> {};

TEST_P(PlayingPanelShow, ShowsRunningCuesWithTimesStatesAndBars) {
    const int scheme = GetParam();
    setting("DarkColor", QString::number(scheme));
    const QString background = writeConstWav(dir, "bg.wav", 44100 * 10, 0.1f);
    const QString normal = writeConstWav(dir, "normal.wav", 44100 * 4, 0.2f);
    const QString show = dir.path("show.cue");
    ASSERT_TRUE(writeTestShow(show, 3, [&](int i, CueRecord& r) {
        r.Advance = "2";
        if (i == 0) {
            r.File = background, r.CueType = "1", r.Loop = "1";
            r.Description = "Rain loop";
        } else if (i == 1) {
            r.File = normal, r.CueType = "0";
            r.Description = "Thunder";
        } else {
            r.File = "1", r.CueType = "3", r.Action = "3", r.FadeIn = 20, r.Advance = "0";
            r.Description = "Rain out";
        }
    }));
    start({show});
    mainWindow();
    using State = PlayingCue::State;
    x->xdotool({"key", "Return"});
    ASSERT_FALSE(waitForFill([](const PanelFill& f) {
                     const PanelLine* bg = lineOf(f, 1);
                     return bg && bg->elapsed >= 0.5;
                 }).empty())
        << log().toStdString();
    x->xdotool({"key", "Return"});
    const PanelFill both = waitForFill([](const PanelFill& f) {
        const PanelLine* n = lineOf(f, 2);
        return lineOf(f, 1) && n && n->elapsed >= 0.3;
    });
    ASSERT_EQ(both.size(), 2u) << log().toStdString();
    const PanelLine& bg = *lineOf(both, 1);
    const PanelLine& q2 = *lineOf(both, 2);
    EXPECT_NEAR(bg.length, 10.0, 0.2); // remaining = length - elapsed
    EXPECT_NEAR(q2.length, 4.0, 0.2);
    EXPECT_EQ(bg.state, int(State::Looping));
    EXPECT_EQ(q2.state, int(State::Playing));
    EXPECT_LT(q2.elapsed, bg.elapsed);
    const PlayingColours colours = playingColours(ColourScheme(scheme));
    QImage screen;
    EXPECT_TRUE(waitFor([&] {
        screen = x->screenshot();
        return pixelsOf(screen, colours.state[size_t(State::Playing)]) > 20 &&
               pixelsOf(screen, colours.state[size_t(State::Looping)]) > 20;
    })) << "no progress bars on the screen";
    saveScreen(QString("playing-%1.png").arg(scheme));

    x->xdotool({"key", "a"}); // pauses the Normal cue
    const PanelFill paused = waitForFill([](const PanelFill& f) {
        const PanelLine* n = lineOf(f, 2);
        return n && n->state == int(State::Paused);
    });
    ASSERT_FALSE(paused.empty()) << log().toStdString();
    EXPECT_TRUE(waitFor(
        [&] { return pixelsOf(x->screenshot(), colours.state[size_t(State::Paused)]) > 20; }));
    saveScreen(QString("paused-%1.png").arg(scheme));
    x->xdotool({"key", "e"});
    x->xdotool({"key", "Return"}); // fades the background out over 2 s
    ASSERT_FALSE(waitForFill([](const PanelFill& f) {
                     const PanelLine* b = lineOf(f, 1);
                     return b && b->state == int(State::Fading);
                 }).empty())
        << log().toStdString();
    saveScreen(QString("fading-%1.png").arg(scheme));
    // After the fade the background has left the panel.
    EXPECT_TRUE(waitFor([&] {
        const auto fills = panelFills();
        return !fills.empty() && !lineOf(fills.back(), 1);
    })) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemes, PlayingPanelShow, ::testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "Light" : "Black"; });

// A show run from every kind of source: the play key, an automatic advance,
// an F key and an OSC "play"; tavrel-show turns the report into CSV.
TEST_F(OperatorProgram, TheShowReportListsEveryFiringWithItsSourceAndDelay) {
    QUdpSocket probe; // a free port for the OSC listener
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 oscPort = probe.localPort();
    probe.close();
    const QString shortTone = writeConstWav(dir, "short.wav", 44100, 0.2f);
    const QString tone = writeConstWav(dir, "tone.wav", 44100 * 10, 0.2f);
    const QString show = dir.path("show.cue");
    ASSERT_TRUE(writeTestShow(show, 4, [&](int i, CueRecord& r) {
        r.File = i == 0 ? shortTone : tone;
        r.CueType = "2";
        r.Advance = i == 0 ? "1" : "0";  // cue 1 moves on at its end
        r.AutoPlay = i == 1 ? "1" : "0"; // and cue 2 plays when selected
        r.TriggerKey = i == 2 ? 5 : 0;
    }));
    setting("OSCListen", QString::number(oscPort));
    start({show});
    mainWindow();
    x->xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return fired().contains("2"); })) << log().toStdString();
    // On to cue 3 first: an F key prepares the selected row again, and
    // cue 2 would play again by itself.
    x->xdotool({"key", "Down"});
    ASSERT_TRUE(waitForLog("Parsing Cue 3")) << log().toStdString();
    x->xdotool({"key", "F5"});
    ASSERT_TRUE(waitFor([&] { return fired().contains("3"); })) << log().toStdString();
    const QByteArray play4("/tavrel\0,s\0\0play 4\0\0", 20);
    QUdpSocket sender;
    sender.writeDatagram(play4, QHostAddress::LocalHost, oscPort);
    ASSERT_TRUE(waitFor([&] { return fired().contains("4"); })) << log().toStdString();
    const QString report = dir.path("ShowReport.txt");
    ASSERT_TRUE(waitFor([&] { return dir.read("ShowReport.txt").count('\n') >= 4; }));

    QProcess tool;
    tool.start(TAVREL_SHOW_BIN, {"report", report, dir.path("report.csv")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QStringList lines = QString::fromUtf8(dir.read("report.csv")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "time,source,cue,description,role,delay_ms,clock_ms,period_ms");
    const QStringList sources{"play key", "advance", "F key", "OSC"};
    for (int i = 0; i < 4; ++i) {
        const QStringList f = lines[i + 1].split(',');
        ASSERT_EQ(f.size(), 8) << lines[i + 1].toStdString();
        EXPECT_EQ(f[1], sources[i]);
        EXPECT_EQ(f[2], QString::number(i + 1));
        EXPECT_EQ(f[3], "Q" + QString::number(i + 1));
        const double delay = f[5].toDouble(), clock = f[6].toDouble(), period = f[7].toDouble();
        EXPECT_GT(period, 0) << lines[i + 1].toStdString();
        EXPECT_GE(delay, period);
        // The frame count and the engine's clock tell the same delay: on a busy
        // machine the mix thread wakes some periods late, which the clock sees
        // and the frame count does not; a wrong unit or clock would be far off.
        EXPECT_LE(std::abs(delay - clock), 10 * period) << lines[i + 1].toStdString();
    }
}
