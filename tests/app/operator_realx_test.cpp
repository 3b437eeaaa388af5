// The operator's view and GO safety with the real program on a real X
// server: play keys pressed on the keyboard, the Playing panel on the screen.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/xserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct OperatorProgram : ::testing::Test {
    TestDir dir;
    QString ini = dir.path("tavrel.ini");
    std::unique_ptr<XServer> x;
    QProcess program;

    OperatorProgram() { IniFile(ini).writeString("Settings", "Logging", "2"); }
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
    QStringList fired() const {
        QStringList cues;
        static const QRegularExpression playing("Playing (\\d+) Action");
        for (auto it = playing.globalMatch(log()); it.hasNext();)
            cues << it.next().captured(1);
        return cues;
    }
    QString mainWindow() {
        const QString id = x->waitForWindow("show.cue");
        EXPECT_FALSE(id.isEmpty());
        EXPECT_TRUE(waitForLog("Window settled")) << log().toStdString();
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
