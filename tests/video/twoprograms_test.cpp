// SPDX-License-Identifier: GPL-3.0-or-later
// Both real programs on a private X server: tavrel starts velmora from its own
// folder, prepares and fires a video cue with the operator's play key, and
// follows the player's replies; the picture is read off the screen.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "common/localbus.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "support/velmoraprocess.h"
#include "support/xserver.h"
#include "velmora/testhost.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Sep(QChar(0x1E));

class TwoPrograms : public ::testing::Test {
protected:
    TwoPrograms() {
        EnsureCoreApp();
        base = FreePorts(6);
        QDir().mkpath(prog);
        for (const char* bin : {TAVREL_BIN, VELMORA_BIN}) {
            const QString copy = prog + "/" + QFileInfo(bin).fileName();
            QFile::copy(bin, copy);
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        }
        // Long enough for a screenshot of it playing on a slow (sanitized) build.
        clip = dir.path("red.mp4");
        ffmpeg(
            {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=4", "-pix_fmt", "yuv420p", clip});
    }
    ~TwoPrograms() override {
        if (tavrel.state() != QProcess::NotRunning) {
            tavrel.kill();
            tavrel.waitForFinished(10000);
        }
        endPlayers();
    }

    // tavrel's settings: the main player's transport; velmora's to match.
    void configure(const QString& videoPort, const QByteArray& velmoraSettings) {
        IniFile ini(dir.path("tavrel.ini"));
        ini.writeString("Settings", "Logging", "2");
        ini.writeString("Settings", "VideoPort", videoPort);
        ini.writeInteger("Settings", "NetPort", base);
        ini.writeInteger("Settings", "NetVideo", base + 2);
        ini.writeInteger("Settings", "OSCListen", freeUdpPort());
        ini.writeString("Settings", "LogFolder", dir.root()); // the log read below
        QFile player(prog + "/velmora.ini");
        ASSERT_TRUE(player.open(QIODevice::WriteOnly));
        player.write("[Settings]\nLogging=1\nLogFolder=.\n" + velmoraSettings);
    }
    // A video cue that moves the list on at its end, then a wait cue.
    QString writeShow() {
        const QString path = dir.path("show.cue");
        if (QFile::exists(path)) return path;
        EXPECT_TRUE(writeTestShow(path, 2, [&](int i, CueRecord& r) {
            if (i == 1) {
                r.File = "0";
                r.CueType = "2";
                return;
            }
            r.File = clip + ";0";
            r.CueType = "4";
            r.Advance = "1";
            r.VideoW = 320;
            r.VideoH = 240;
        }));
        return path;
    }
    void start(bool windowManager = false) {
        x = std::make_unique<XServer>(QSize(1280, 1024));
        ASSERT_TRUE(x->running());
        if (windowManager) {
            ASSERT_TRUE(x->startWindowManager());
        }
        QProcessEnvironment env = x->environment();
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_PLAYING_TRACE", dir.path("panel.trace"));
        if (sharedTemp.isEmpty()) {
            env.insert("TAVREL_BUS_DIR", dir.root());
        } else { // the bus folder found as a user's session finds it
            env.remove("TAVREL_BUS_DIR");
            env.remove("XDG_RUNTIME_DIR");
            env.insert("TMPDIR", sharedTemp);
        }
        tavrel.setProcessEnvironment(env);
        tavrel.setWorkingDirectory(dir.root());
        tavrel.setProcessChannelMode(
            QProcess::ForwardedChannels); // its complaints in the test output
        tavrel.start(prog + "/tavrel", {writeShow(), "--settings", dir.path("tavrel.ini")});
        ASSERT_TRUE(tavrel.waitForStarted());
    }
    QString log() const { return QString::fromLocal8Bit(dir.read("LogFile.txt")); }
    // What a program that never settled was doing: the windows it shows and
    // where each of its threads waits.
    std::string diagnosis() const {
        QString text = "\nwindows:";
        for (const QString& id :
             x->xdotool({"search", "--onlyvisible", "--name", "."}).split('\n', Qt::SkipEmptyParts))
            text += "\n  " + x->xdotool({"getwindowname", id});
        const QString task = QStringLiteral("/proc/%1/task").arg(tavrel.processId());
        for (const QString& tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(task + "/" + tid + "/comm"), wchan(task + "/" + tid + "/wchan");
            comm.open(QIODevice::ReadOnly);
            wchan.open(QIODevice::ReadOnly);
            text += "\nthread " + tid + " " + QString::fromLocal8Bit(comm.readAll()).trimmed() +
                    " waits in " + QString::fromLocal8Bit(wchan.readAll());
        }
        return text.toStdString();
    }
    // Waits, closing tavrel's information boxes about the link as an operator
    // would.
    bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs || tavrel.state() == QProcess::NotRunning) return done();
            for (const QString title : {"Network Communications", "Video Player"})
                for (const QString& id : x->xdotool({"search", "--onlyvisible", "--name", title})
                                             .split('\n', Qt::SkipEmptyParts)) {
                    boxesClosed << title;
                    x->xdotool({"windowfocus", "--sync", id});
                    x->xdotool({"key", "Return"});
                }
            QThread::msleep(100);
        }
        return true;
    }
    bool waitForLog(const QString& text, int limitMs = 30000) {
        return waitFor([&] { return log().contains(text); }, limitMs);
    }
    static int countPixels(const QImage& image, const std::function<bool(QRgb)>& match) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int col = 0; col < image.width(); ++col)
                n += match(image.pixel(col, y));
        return n;
    }
    // The Playing panel's last fill that lists cue 1 as a video (kind 2),
    // as "elapsed|length"; empty when none does.
    QString panelVideoLine() const {
        QString last;
        for (const QString& line : QString::fromLatin1(dir.read("panel.trace")).split('\n'))
            if (line.startsWith("1|2|")) last = line.section('|', 3);
        return last;
    }
    static bool reddish(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
    // The play key on the main window.
    void pressPlay() {
        const QString id = x->waitForWindow("show.cue");
        ASSERT_FALSE(id.isEmpty());
        bool ok = false;
        x->xdotool({"windowfocus", "--sync", id}, &ok);
        x->xdotool({"key", "Return"}, &ok);
        EXPECT_TRUE(ok);
    }
    // Copies of the player this test's tavrel started, found by their program
    // file, are ended by their process id.
    void endPlayers() {
        const QString ours = QFileInfo(prog + "/velmora").canonicalFilePath();
        if (ours.isEmpty()) return; // no copy here: none was started
        for (QDirIterator it("/proc"); it.hasNext();) {
            const QString pid = QFileInfo(it.next()).fileName();
            if (pid.toInt() <= 0) continue;
            if (QFileInfo("/proc/" + pid + "/exe").canonicalFilePath() == ours)
                ::kill(pid_t(pid.toInt()), SIGKILL);
        }
    }
    bool playerWindow() const {
        return LocalBus::answers(LocalBus::windowName("TFormVelmora", "Tavrel Video"));
    }

    // The whole run of a video cue, whatever the transport.
    void playTheVideoCue(const QString& sent, const QString& received) {
        start();
        ASSERT_TRUE(waitForLog("Window settled")) << log().toStdString() << diagnosis();
        ASSERT_TRUE(waitForLog(received + "open 0", 20000)) << log().toStdString();
        EXPECT_TRUE(log().contains(sent + "open" + clip));
        pressPlay();
        ASSERT_TRUE(waitForLog(received + "pict")) << log().toStdString();
        EXPECT_TRUE(log().contains(sent + "bright100" + Sep + "volume100" + Sep +
                                   "size0|0|320|240" + Sep + "play" + Sep + "infade0"));
        EXPECT_GT(countPixels(x->screenshot(), [](QRgb p) { return (p & 0xFFFFFF) == 0x008000; }),
                  16)
            << "\"pict\" turned the row green";
        // The player's window in front: the clip fills its picture.
        const QString player = x->waitForWindow("Tavrel Video");
        x->xdotool({"windowraise", player});
        const QRect area = x->windowGeometry(player);
        EXPECT_TRUE(waitFor(
            [&] {
                const QImage screen = x->screenshot().copy(area);
                return countPixels(screen, reddish) > 320 * 240 / 2;
            },
            5000))
            << "the clip on velmora's surface";
        x->xdotool({"windowraise", x->waitForWindow("show.cue")});
        // The panel lists the video while it plays, at the position the
        // player reports (its time cell shows it as mm:ss).
        EXPECT_TRUE(
            waitFor([&] { return panelVideoLine().section('|', 0, 0).toDouble() >= 1; }, 5000))
            << panelVideoLine().toStdString();
        ASSERT_TRUE(waitForLog(received + "done"));
        EXPECT_TRUE(waitForLog("Parsing Cue 2")) << "Adv at End moved the list on";
        EXPECT_TRUE(waitFor([&] {
            return countPixels(x->screenshot(), [](QRgb p) { return (p & 0xFFFFFF) == 0x800080; }) >
                   16;
        })) << "the video row back to its idle purple";

        ::kill(pid_t(tavrel.processId()), SIGTERM);
        EXPECT_TRUE(tavrel.waitForFinished(30000));
        EXPECT_TRUE(waitFor([&] { return !playerWindow(); }, 10000))
            << "the player closed with the program";
    }

    TestDir dir;
    QString prog = dir.path("prog");
    QString clip;
    int base = 0;
    std::unique_ptr<XServer> x;
    QProcess tavrel;
    QStringList boxesClosed;
    QString sharedTemp; // set: no bus folder given, and this is the temporary folder
};

} // namespace

TEST_F(TwoPrograms, AVideoCuePlaysOnTheStartedPlayerOverTheNetwork) {
    ASSERT_NE(base, 0);
    configure("NET", MainNetPlayer(base));
    playTheVideoCue("Send: ", "From Master: ");
}

// Under a window manager that gives new windows the focus, the player that
// tavrel starts when it opens the show comes up without taking the keyboard:
// tavrel's window keeps the focus, and the operator's next play key, with no
// click into tavrel first, plays the cue. (Nothing activates tavrel's window
// by hand here: a window the operator had just used would be guarded by the
// window manager's focus stealing prevention, which hides a player that
// takes the keyboard.)
TEST_F(TwoPrograms, TheStartedPlayerLeavesTheKeyboardToTavrel) {
    configure("Windows", "ComPort=NONE\n");
    start(true);
    const QString main = x->waitForWindow("show.cue");
    ASSERT_FALSE(main.isEmpty());
    const QString player = x->waitForWindow("Tavrel Video");
    ASSERT_FALSE(player.isEmpty()) << log().toStdString() << diagnosis();
    ASSERT_TRUE(waitForLog("Window settled")) << log().toStdString() << diagnosis();
    QThread::msleep(1000); // the window manager has dealt with the new window
    const QString tavrelWindow = QString::number(main.toULongLong());
    EXPECT_EQ(x->xdotool({"getwindowfocus"}), tavrelWindow) << "the player took the keyboard";
    EXPECT_EQ(x->xdotool({"getactivewindow"}), tavrelWindow) << "the player took the keyboard";
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(waitForLog("Playing 1 ")) << log().toStdString();
}

TEST_F(TwoPrograms, AVideoCuePlaysOnTheStartedPlayerOverTheLocalBus) {
    configure("Windows", "ComPort=NONE\n");
    playTheVideoCue("WSend: ", "IN: ");
}

// Another local user made the shared bus folder first, open to all: the
// program and the player it starts still meet, in a private folder, and
// nothing of theirs goes into the folder that was taken.
TEST_F(TwoPrograms, TheyMeetOnTheLocalBusWhenAnotherUserTookTheSharedFolder) {
    if (::getuid() != 0) GTEST_SKIP() << "only root can make a folder that another user owns";
    configure("Windows", "ComPort=NONE\n");
    sharedTemp = dir.path("tmp");
    const QString taken = sharedTemp + "/tavrel-bus-" + QString::number(::getuid());
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    start();
    ASSERT_TRUE(waitForLog("Window settled")) << log().toStdString() << diagnosis();
    EXPECT_TRUE(waitForLog("IN: open 0", 20000)) << "the player answered over the bus\n"
                                                 << log().toStdString();
    EXPECT_TRUE(log().contains("Message bus folder " + taken + " is not this user's own"))
        << log().toStdString();
    EXPECT_TRUE(QDir(taken).isEmpty()) << "no socket in the folder that was taken";
    ::kill(pid_t(tavrel.processId()), SIGTERM);
    EXPECT_TRUE(tavrel.waitForFinished(30000));
}

TEST_F(TwoPrograms, WithoutAPlayerBesideItTheShowStillPlaysItsSoundCues) {
    QFile::remove(prog + "/velmora");
    configure("NET", MainNetPlayer(base));
    const QString tone = writeConstWav(dir, "tone.wav", 44100 * 5, 0.2f);
    ASSERT_TRUE(writeTestShow(dir.path("show.cue"), 2, [&](int i, CueRecord& r) {
        r.File = i == 0 ? tone : clip + ";0";
        r.CueType = i == 0 ? "2" : "4";
    }));
    start();
    ASSERT_TRUE(waitForLog("Window settled")) << log().toStdString() << diagnosis();
    EXPECT_TRUE(log().contains("Notice: Video Player: Video Player NOT found!"))
        << log().toStdString();
    EXPECT_TRUE(boxesClosed.isEmpty()) << "a notice, not a box";
    EXPECT_TRUE(log().contains("Cannot start the video player " + prog + "/velmora"));
    pressPlay();
    EXPECT_TRUE(waitForLog("Playing 1 Action")) << log().toStdString();
}

TEST_F(TwoPrograms, AltAndThePlayKeyResumeAVideoHeldAtItsTimePoints) {
    configure("NET", MainNetPlayer(base));
    const QString longer = dir.path("long.mp4");
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=12", "-pix_fmt", "yuv420p", longer});
    ASSERT_TRUE(writeTestShow(dir.path("show.cue"), 1, [&](int, CueRecord& r) {
        r.File = longer + ";0,30,60,90";
        r.CueType = "4";
        r.VideoW = 320;
        r.VideoH = 240;
    }));
    start();
    ASSERT_TRUE(waitForLog("Window settled")) << log().toStdString() << diagnosis();
    ASSERT_TRUE(waitForLog("From Master: open 0", 20000));
    const auto count = [&](const QString& line) { return int(log().count(" - " + line + "\n")); };
    pressPlay();
    for (int hold = 1; hold <= 2; ++hold) {
        SCOPED_TRACE(hold);
        ASSERT_TRUE(waitFor([&] { return count("Send: pause") == hold; })) << log().toStdString();
        EXPECT_EQ(count("Send: play"), hold - 1) << "held until the operator resumes";
        x->xdotool({"key", "alt+Return"});
        ASSERT_TRUE(waitFor([&] { return count("Send: play") == hold; })) << log().toStdString();
    }
    ASSERT_TRUE(waitFor([&] { return count("Send: stop") == 1; })) << log().toStdString();
    EXPECT_EQ(count("Send: pause"), 2) << "the last point stops without holding";
}

namespace {

// The process ids of the copies of velmora in `folder`.
QList<qint64> PlayersIn(const QString& folder) {
    QList<qint64> pids;
    const QString ours = QFileInfo(folder + "/velmora").canonicalFilePath();
    for (QDirIterator it("/proc"); it.hasNext();) {
        const QString pid = QFileInfo(it.next()).fileName();
        if (pid.toInt() > 0 && QFileInfo("/proc/" + pid + "/exe").canonicalFilePath() == ours)
            pids << pid.toLongLong();
    }
    return pids;
}

} // namespace

// Out of the box (no link chosen in either program's settings) the two meet
// on the local bus; a player that dies is started again and given the
// prepared cue once more, and the operator is told.
TEST_F(TwoPrograms, TheDefaultsMeetAndADeadPlayerComesBack) {
    IniFile ini(dir.path("tavrel.ini"));
    ini.writeString("Settings", "Logging", "2");
    // Not links: the ports it listens on (free ones) and where its log goes.
    ini.writeInteger("Settings", "NetPort", base);
    ini.writeInteger("Settings", "NetVideo", base + 2);
    ini.writeInteger("Settings", "OSCListen", freeUdpPort());
    ini.writeString("Settings", "LogFolder", dir.root());
    QFile player(prog + "/velmora.ini");
    ASSERT_TRUE(player.open(QIODevice::WriteOnly));
    player.write("[Settings]\nLogging=1\nLogFolder=.\n");
    player.close();
    start();
    ASSERT_TRUE(waitForLog("Window settled")) << log().toStdString() << diagnosis();
    const QString opened = "IN: open 0";
    ASSERT_TRUE(waitForLog(opened, 20000)) << log().toStdString();
    EXPECT_FALSE(log().contains("Main Timed out!"));
    const QList<qint64> first = PlayersIn(prog);
    ASSERT_EQ(first.size(), 1);

    ::kill(pid_t(first[0]), SIGKILL);
    ASSERT_TRUE(waitForLog("The video player has ended", 10000)) << log().toStdString();
    QList<qint64> now;
    EXPECT_TRUE(waitFor(
        [&] {
            now = PlayersIn(prog);
            return now.size() == 1 && now[0] != first[0];
        },
        10000))
        << "started again";
    EXPECT_TRUE(waitFor([&] { return log().count(opened) >= 2; }, 20000))
        << "the prepared cue opened again\n"
        << log().toStdString();
}
