// SPDX-License-Identifier: GPL-3.0-or-later
// The real velmora program on a private X server, commanded by a host over
// TCP and over the local bus, its stage read off the screen: clips cut short
// end, an "open" that races a fade-in never puts up the new file's picture,
// camera files play as videos, a file the media library refuses is answered
// at once, and a clip nobody can see again is closed.
#include "support/testdir.h"
#include "support/xserver.h"
#include "velmora/testhost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The record separator, which joins several commands into one message, so that "bright", "play"
// and "infade" arrive together.
const QByteArray RS = "\x1E";

// How the test host talks to the player. It is the parameter of StageTest, so each test runs once
// per link.
enum class Link { Tcp, Bus };

bool Ffmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-y", "-v", "error", "-nostdin"} + args);
    // False also when ffmpeg could not be started or ran for over two minutes, because
    // waitForFinished fails then.
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The colours of the test clips, and how a screen pixel is read as one.
struct Named {
    const char* name;
    QRgb rgb;
};
const Named Colours[] = {{"red", 0xff0000},    {"lime", 0x00ff00},  {"blue", 0x0000ff},
                         {"yellow", 0xffff00}, {"cyan", 0x00ffff},  {"magenta", 0xff00ff},
                         {"white", 0xffffff},  {"orange", 0xff8000}};

// The nearest clip colour, "black", or "" for anything far from all of them.
QString ColourName(QRgb p) {
    // The sum of the three channel differences, from 0 to 765. Alpha is left out, so the table's
    // colours compare correctly with opaque screen pixels.
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    // Black is tested first and more strictly than the colours: a pixel of (20, 20, 19) sums to 59
    // and is still black.
    if (distance(p, 0) < 60) return QStringLiteral("black");
    // The first entry within 120 is returned, so the table's order decides where ranges overlap,
    // as between red and orange, which are 128 apart. For example (200, 30, 30) is 55 + 30 + 30 =
    // 115 from red and reads as red.
    for (const Named& c : Colours)
        if (distance(p, c.rgb) < 120) return QString::fromLatin1(c.name);
    return QString();
}

// Fixture for one player on its own X server. A test makes its clips, calls start(), then sends
// commands and checks three things: the replies the host collected, the player's log and the pixel
// in the middle of the window.
class StageTest : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        EnsureCoreApp();
        qputenv("TAVREL_BUS_DIR", dir.root().toLocal8Bit()); // the host's bus and the player's
        x = std::make_unique<XServer>(QSize(800, 600));
        ASSERT_TRUE(x->running());
        // The player runs as a copy in the test's folder, where start() also puts its settings
        // file and where its log is written.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN), dir.path("velmora")));
        QFile::setPermissions(dir.path("velmora"), QFile::ReadOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        // The player is stopped while its X server still runs. TearDown is also called after a
        // failed SetUp; killing a process that was never started does nothing.
        velmora.kill();
        velmora.waitForFinished(5000);
        qunsetenv("TAVREL_BUS_DIR");
    }

    // Clips are kept by colour alone: within one test, a second call with another length returns
    // the first file unchanged.
    QString clip(const QString& colour, double seconds = 4) {
        const QString path = dir.path(colour + ".mp4");
        if (!QFile::exists(path)) {
            // Orange is passed as a number because ffmpeg's own colour of that name is another
            // shade than the one in Colours.
            EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i",
                                QStringLiteral("color=c=%1:s=160x120:r=25:d=%2")
                                    .arg(colour == "orange" ? "0xff8000" : colour)
                                    .arg(seconds),
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", path}));
        }
        return path;
    }

    // Starts the player on the X server, linked to the test host.
    void start(const QByteArray& extra = {}) {
        QByteArray settings =
            "[Settings]\nLogging=1\nLogFolder=.\nLeft=20\nTop=20\nWidth=400\nHeight=360\n";
        // The host's window is on the bus whatever the link: a player over TCP
        // looks for it there too.
        ASSERT_TRUE(host.listenBus());
        if (GetParam() == Link::Tcp) {
            // The host listens before the player starts, since the port goes into the settings and
            // the player connects by itself.
            ASSERT_TRUE(host.listenTcp());
            settings += QStringLiteral("ComPort=NET\nAutoConnect=1\nNetAddr=localhost\n"
                                       "NetPort=%1\n")
                            .arg(host.tcpPort())
                            .toUtf8();
        } else {
            settings += "ComPort=NONE\n";
        }
        // The extra lines land in the same [Settings] section, so each must be a complete
        // "Key=value" ending in a newline.
        dir.write("velmora.ini", settings + extra);
        QProcessEnvironment env = x->environment();
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("TAVREL_BUS_DIR", dir.root());
        velmora.setProcessEnvironment(env);
        velmora.setWorkingDirectory(dir.root());
        velmora.start(dir.path("velmora"), {});
        ASSERT_TRUE(velmora.waitForStarted(10000));
        window = x->waitForWindow("Tavrel Video");
        ASSERT_FALSE(window.isEmpty());
        if (GetParam() == Link::Tcp) {
            ASSERT_TRUE(host.waitForClient(20000));
        } else {
            // Only set for the bus; send() does not use it over TCP.
            playerName = LocalBus::windowName("TFormVelmora", "Tavrel Video");
            ASSERT_TRUE(WaitFor([&] { return LocalBus::answers(playerName); }, 20000));
        }
        send("which"); // the link works both ways before the test begins
        ASSERT_TRUE(WaitFor([&] { return log().contains("In: which"); }, 20000));
    }

    void send(const QByteArray& text) {
        if (GetParam() == Link::Tcp)
            host.sendLine(text);
        else
            host.sendBus(playerName, text);
    }
    // Every reply so far, in order (taken from the host's records).
    QStringList& replies() {
        // The exchange leaves the host's list empty, so no reply is added to received twice.
        for (const QByteArray& line : std::exchange(host.lines, {}))
            received << QString::fromLatin1(line);
        // Bus replies are UTF-16 with a closing NUL: "done" comes as 10 bytes, 5 units, of which 4
        // are text. The lower limit of 0 matters for an empty payload, as fromUtf16 takes a
        // negative length to mean "search for the NUL".
        for (const QByteArray& bytes : std::exchange(host.busPayloads, {}))
            received << QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                           std::max<qsizetype>(0, bytes.size() / 2 - 1));
        return received;
    }
    bool waitForReply(const QString& reply, int limitMs = 15000) {
        // Matches a whole reply, and one that came earlier counts too. Clear replies() first when
        // the same answer may already be there.
        return WaitFor([&] { return replies().contains(reply); }, limitMs);
    }
    bool waitForReplyStarting(const QString& start, int limitMs) {
        return WaitFor(
            [&] {
                const QStringList& all = replies();
                // Compares beginnings only, for answers whose ending is not known in advance.
                return std::any_of(all.begin(), all.end(),
                                   [&](const QString& r) { return r.startsWith(start); });
            },
            limitMs);
    }
    void open(const QString& path) {
        // replies() first takes in what the host still holds, so the clear drops that as well.
        // Without it the "open 0" of an earlier clip would satisfy the wait below.
        replies().clear();
        send("open" + path.toUtf8());
        ASSERT_TRUE(waitForReply("open 0")) << replies().join(" | ").toStdString();
    }
    // The colour in the middle of the player's window.
    QString stage() {
        // Asked for on every call, since the window may move or go full screen. A window at 20,20
        // of 400x360 is read at 219,199.
        const QRect area = x->windowGeometry(window);
        const QImage screen = x->screenshot();
        // "?" is neither a colour nor black, so a failed screenshot cannot pass for either.
        if (screen.isNull() || area.isEmpty()) return QStringLiteral("?");
        return ColourName(screen.pixel(area.center()));
    }
    QString log() const { return QString::fromLocal8Bit(dir.read("LogFile.txt")); }

    // Members are destroyed from the last to the first, so the player goes before the X server and
    // the folder goes last.
    TestDir dir;
    std::unique_ptr<XServer> x;
    TestHost host;
    QProcess velmora;
    QString window, playerName;
    QStringList received;
};

} // namespace

TEST_P(StageTest, AClipCutShortEndsWithDone) {
    // Fragmented with sound and indexed without, each broken off mid-frame.
    const QString fragmented = dir.path("fragmented.mp4"), indexed = dir.path("indexed.mp4");
    // A fragmented file carries its index piece by piece, so the part before the cut can still be
    // read.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=6", "-f", "lavfi", "-i",
                        "sine=f=440:d=6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-movflags", "+frag_keyframe+empty_moov", fragmented}));
    // "faststart" puts the index at the front. After the cut it is still whole and describes six
    // seconds, most of which are no longer there.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=6", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", "-movflags", "+faststart", indexed}));
    // A failed ASSERT_ inside start() only leaves start(); this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(start("DelayInterval=0\n"));
    for (const QString& whole : {fragmented, indexed}) {
        SCOPED_TRACE(whole.toStdString());
        const QByteArray bytes = dir.read(QFileInfo(whole).fileName());
        const QString cut = whole + ".cut.mp4";
        // Keeps three tenths and 333 bytes more: of 100000 bytes, 30333 remain.
        dir.write(QFileInfo(cut).fileName(), bytes.left(bytes.size() * 3 / 10 + 333));
        open(cut);
        send("bright100" + RS + "play" + RS + "infade100");
        EXPECT_TRUE(waitForReply("done", 15000)) << replies().join(" | ").toStdString();
    }
}

// "open" of the next clip 0, 5, 10 and 20 ms after a play with a fade-in,
// and eight clips fired 100 ms apart: the stage shows the last clip fired or
// black, never the prepared clip's first picture.
TEST_P(StageTest, AnOpenRacingAFadeInNeverShowsTheClipNotFired) {
    // Both clips are made before the player starts, so no encoding falls into the timed part.
    const QString a = clip("red"), b = clip("blue");
    ASSERT_NO_FATAL_FAILURE(start());
    const int runs = GetParam() == Link::Tcp ? 3 : 2;
    for (const int delay : {0, 5, 10, 20})
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(::testing::Message() << delay << " ms, run " << run);
            open(a);
            send("bright100" + RS + "play" + RS + "infade1000");
            // A plain sleep: nothing else happens in the test between the play and the next open.
            QThread::msleep(delay);
            open(b);
            QStringList seen;
            // Twelve looks with pauses of about 100 ms cover more than the one-second fade-in.
            for (int i = 0; i < 12; ++i) {
                seen << stage();
                // A condition that never holds turns WaitFor into a pause of the given length.
                WaitFor([] { return false; }, 100);
            }
            EXPECT_FALSE(seen.contains("blue")) << seen.join(" ").toStdString();
            // open(b) emptied the replies, so a "pict" found here was sent after the second open
            // began.
            EXPECT_FALSE(replies().contains("pict"));
            send("stop");
        }

    QStringList clips;
    // Orange is the last entry of Colours and so the last clip fired; the check below depends on
    // that order.
    for (const Named& c : Colours)
        clips << clip(QString::fromLatin1(c.name));
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        for (const QString& c : clips) {
            // Sent without waiting for "open 0". With a new clip every 100 ms and fades of 200 ms,
            // each fade is still due to run when the next clip arrives.
            send("open" + c.toUtf8());
            send("bright100" + RS + "play" + RS + "infade200");
            WaitFor([] { return false; }, 100);
        }
        QString last;
        // The result is not checked, because black is accepted too; last keeps the colour seen at
        // the final look.
        WaitFor(
            [&] {
                last = stage();
                return last == "orange";
            },
            5000);
        EXPECT_TRUE(last == "orange" || last == "black") << last.toStdString();
        send("stop");
        WaitFor([] { return false; }, 300);
    }
}

TEST_P(StageTest, CameraFilesAndOtherContainersPlayAsVideos) {
    // Red for a second, then blue: a still would stay red.
    const QString source = dir.path("redblue.mp4");
    ASSERT_TRUE(
        Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x120:r=25:d=1", "-f", "lavfi", "-i",
                "color=c=blue:s=160x120:r=25:d=1", "-filter_complex", "[0][1]concat=n=2:v=1:a=0",
                "-c:v", "libx264", "-pix_fmt", "yuv420p", source}));
    const QString camera = dir.path("CAMERA_0001.MP4"), webm = dir.path("redblue.webm"),
                  ts = dir.path("redblue.ts");
    ASSERT_TRUE(QFile::copy(source, camera));
    // Rewraps the same H.264 stream without encoding it again. WebM does not take H.264, so that
    // copy is encoded as VP9.
    ASSERT_TRUE(Ffmpeg({"-i", source, "-c", "copy", ts}));
    ASSERT_TRUE(Ffmpeg({"-i", source, "-c:v", "libvpx-vp9", "-deadline", "realtime", webm}));
    ASSERT_NO_FATAL_FAILURE(start("DelayInterval=0\n"));
    for (const QString& file : {camera, ts, webm}) {
        SCOPED_TRACE(file.toStdString());
        open(file);
        send("bright100" + RS + "play" + RS + "infade0");
        // Blue starts only in the second half, so seeing it proves that playback got past the
        // first picture.
        EXPECT_TRUE(WaitFor([&] { return stage() == "blue"; }, 10000)) << "the pictures move";
        EXPECT_TRUE(waitForReply("done")) << replies().join(" | ").toStdString();
    }
}

TEST_P(StageTest, AFileTheLibraryRefusesIsAnsweredAtOnceWithTheReason) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString text = dir.path("notes.mp4"), empty = dir.path("empty.mp4");
    dir.write("notes.mp4", "These are my notes, not a film.\n");
    dir.write("empty.mp4", "");
    for (const QString& file : {text, empty}) {
        SCOPED_TRACE(file.toStdString());
        replies().clear();
        QElapsedTimer t;
        t.start();
        // Sent directly, because open() insists on the answer "open 0".
        send("open" + file.toUtf8());
        // The library's own reason follows this text, so only the beginning is compared.
        ASSERT_TRUE(waitForReplyStarting("errorCould not render:\n\r" + file + "\n\r", 5000))
            << replies().join(" | ").toStdString() << log().toStdString();
        EXPECT_LT(t.elapsed(), 1500) << "not the 2 s wait for a render";
    }
    EXPECT_EQ(stage(), "black");
}

TEST_P(StageTest, TheHiddenClipIsClosedAfterACrossFade) {
    // Eight seconds leave the red clip running well past the half-second cross-fade, so its stop
    // is not simply its natural end.
    const QString a = clip("red", 8), b = clip("blue", 8);
    ASSERT_NO_FATAL_FAILURE(start("DelayInterval=0\n"));
    open(a);
    send("bright100" + RS + "play" + RS + "infade0");
    ASSERT_TRUE(waitForReply("pict"));
    ASSERT_TRUE(WaitFor([&] { return stage() == "red"; }, 5000));
    // Drops the first clip's replies, so that the waits below see only what the cross-fade brings.
    replies().clear();
    send("xopen" + b.toUtf8());
    // "xopen" is answered with 1 where "open" gave 0: the new clip is prepared beside the one
    // playing. The "Stopped 0" below is therefore the outgoing clip.
    ASSERT_TRUE(waitForReply("open 1"));
    send("xfade500" + RS + "xplay");
    ASSERT_TRUE(waitForReply("doneXF"));
    EXPECT_TRUE(WaitFor([&] { return log().contains("Stopped 0"); }, 5000))
        << "the outgoing clip no longer decodes";
    EXPECT_TRUE(WaitFor([&] { return stage() == "blue"; }, 5000));
}

// Tests further down in the file get both links too, since googletest combines tests and
// parameters only when it is initialised.
INSTANTIATE_TEST_SUITE_P(Links, StageTest, ::testing::Values(Link::Tcp, Link::Bus),
                         [](const auto& info) {
                             // Becomes the end of the test's name, where googletest allows only
                             // letters, digits and underscores.
                             return info.param == Link::Tcp ? "Tcp" : "LocalBus";
                         });

TEST_P(StageTest, APicturesTransparencyShowsTheBlackStage) {
    ASSERT_NO_FATAL_FAILURE(start("DelayInterval=0\n"));
    // Over black, a channel shows as its value times alpha / 255: white at alpha 0 gives 0, red at
    // alpha 128 gives 128. A player that ignored alpha would show 255 in both cases.
    const struct {
        const char* name;
        QRgb pixel;
        int red; // what the stage shows
    } cases[] = {{"clear.png", qRgba(255, 255, 255, 0), 0},
                 {"half.png", qRgba(255, 0, 0, 128), 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This format stores colour and alpha separately, so the fill value is saved as written
        // and not already darkened by its alpha.
        QImage png(160, 120, QImage::Format_ARGB32);
        png.fill(c.pixel);
        ASSERT_TRUE(png.save(dir.path(c.name)));
        open(dir.path(c.name));
        send("bright100" + RS + "play" + RS + "infade0");
        ASSERT_TRUE(waitForReply("pict"));
        QRgb shown = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                // The pixel is read directly because stage() has no name for half red: (128, 0, 0)
                // is 128 from black and 127 from red, outside both limits.
                const QImage screen = x->screenshot();
                shown = screen.pixel(x->windowGeometry(window).center());
                // A difference below 20 allows for rounding; for the half-transparent picture, red
                // from 109 to 147 passes.
                return std::abs(qRed(shown) - c.red) < 20 && qGreen(shown) < 20 &&
                       qBlue(shown) < 20;
            },
            5000))
            << qRed(shown) << " " << qGreen(shown) << " " << qBlue(shown);
        send("stop");
    }
}

// "StageMonitor" starts the player full screen on that monitor.
TEST_P(StageTest, TheStageMonitorSettingStartsFullScreen) {
    // start() still writes a 400x360 window at 20,20, so the size expected below can only come
    // from this setting.
    ASSERT_NO_FATAL_FAILURE(start("StageMonitor=1\n"));
    QRect area;
    EXPECT_TRUE(WaitFor(
        [&] {
            area = x->windowGeometry(window);
            // The whole screen, as SetUp made it: 800x600. The two sizes must be changed together.
            return area == QRect(0, 0, 800, 600);
        },
        10000))
        << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    EXPECT_TRUE(log().contains("Full screen on monitor 1"));
}
