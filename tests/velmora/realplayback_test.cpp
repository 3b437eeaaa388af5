// SPDX-License-Identifier: GPL-3.0-or-later
// The video player on its real FFmpeg media players: a clip comes out of
// black in its own colours and goes back to black, and a file the media
// library cannot open is reported in time while the player keeps answering.
#include "common/dialogs.h"
#include "support/testdir.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/media/ffmpegplayer.h"
#include "velmora/tformvelmora.h"
#include "velmora/videosurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Drives the real main window, with FfmpegPlayer instances behind its display, by handing command
// text to Parsemsg. The fixture hooks replyTrace so that the player's replies land in a list, and
// the waiting helpers run the event loop until a wanted reply is there. Decoding and fading take
// real time here, so a test waits for a reply before it grabs the picture. RS joins several
// commands into one message.
const QString RS = QStringLiteral("\x1E");

// Qt allows one application object per process, so it is made once and shared by the tests. argc
// and argv are static because QApplication keeps referring to them as long as it lives.
void EnsureWidgetApp() {
    static int argc = 1;
    static char name[] = "velmora_real_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class RealPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApp();
        // Set before the window is built and unset after it is gone, so the window sees one value
        // for its whole life.
        qputenv("TAVREL_BUS_DIR", busDir.root().toLocal8Bit());
        dir.write("velmora.ini", "[Settings]\nComPort=NET\nNetRemote=1\nDelayInterval=0\n"
                                 "Left=40\nTop=40\nWidth=480\nHeight=400\n");
        display = std::make_unique<VideoMediaDisplay>(
            [] { return std::unique_ptr<MediaPlayer>(new FfmpegPlayer); }, clock,
            MediaDevices{MediaAudioOutputs, MediaVideoInputs});
        window = std::make_unique<TFormVelmora>(dir.path("velmora.ini"), *display);
        window->show();
        window->player().state().NoHost = false;
        // Hooked after show(), so replies sent during start-up are not in the list.
        window->player().replyTrace = [this](const QString& r) { replies << r; };
    }
    void TearDown() override {
        window.reset();
        display.reset();
        qunsetenv("TAVREL_BUS_DIR");
    }
    // Compares whole replies and searches the entire list, so a reply that came earlier counts at
    // once. A test that expects the same reply twice has to clear the list in between.
    bool waitForReply(const QString& reply, int limitMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (!replies.contains(reply) && t.elapsed() < limitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return replies.contains(reply);
    }
    // For replies whose end is not known beforehand, such as an error with the library's reason.
    bool WaitForReplyStarting(const QString& start, int limitMs) {
        QElapsedTimer t;
        t.start();
        const auto found = [&] {
            return std::any_of(replies.begin(), replies.end(),
                               [&](const QString& r) { return r.startsWith(start); });
        };
        while (!found() && t.elapsed() < limitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return found();
    }
    QColor centre() {
        const QImage image = window->videoArea()->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    TestDir dir, busDir;
    ScopedScriptedDialogs dialogs;
    QtClock clock;
    std::unique_ptr<VideoMediaDisplay> display;
    std::unique_ptr<TFormVelmora> window;
    // Destroyed before the window would be, as the last member; TearDown therefore drops the
    // window first, whose trace writes into this list.
    QStringList replies;
};

} // namespace

TEST_F(RealPlayback, AClipComesOutOfBlackInItsColoursAndGoesBack) {
    const QString clip = dir.path("red.mp4");
    // Four seconds of plain red, so one pixel can speak for the picture. execute() gives the exit
    // code, or a negative number if ffmpeg does not start or crashes, and each of these ends the
    // test here.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=red:size=320x240:rate=25", "-t", "4", "-c:v",
                                           "libx264", "-pix_fmt", "yuv420p", clip}),
              0);
    VelmoraPlayer& p = window->player();
    p.Parsemsg("open" + clip);
    ASSERT_TRUE(waitForReply("open 0"));
    EXPECT_EQ(centre(), QColor(Qt::black)) << "loaded behind the black fader";
    p.Parsemsg("bright100" + RS + "play" + RS + "infade1000");
    ASSERT_TRUE(waitForReply("pict"));
    // The fade may end before the first picture is decoded on a slow machine.
    QElapsedTimer t;
    t.start();
    while (centre() == QColor(Qt::black) && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const QColor shown = centre();
    // Limits and not pure red, because lossy coding and the way to YUV and back shift the values a
    // little.
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.green(), 60);
    EXPECT_LT(shown.blue(), 60);
    if (!qEnvironmentVariableIsEmpty("VELMORA_SHOTS"))
        window->grab().save(qEnvironmentVariable("VELMORA_SHOTS") + "/playing.png");

    p.Parsemsg("outfade500");
    ASSERT_TRUE(waitForReply("done"));
    EXPECT_EQ(centre(), QColor(Qt::black));
    if (!qEnvironmentVariableIsEmpty("VELMORA_SHOTS"))
        window->grab().save(qEnvironmentVariable("VELMORA_SHOTS") + "/black.png");
}

TEST_F(RealPlayback, AFileTheLibraryCannotOpenIsAnsweredAtOnceWithTheReason) {
    // The lengths 32 and 8 are passed because the literals contain NUL bytes, at which QByteArray
    // would otherwise stop. They are split before "ftyp" and "free" because the f would be read as
    // one more hex digit of the escape.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"broken.mp4", QByteArray("this is not a video at all\n").repeated(100)},
        {"empty.mp4", QByteArray()},
        {"nomoov.mp4", QByteArray("\0\0\0\x20"
                                  "ftypisom\0\0\x02\0isomiso2avc1mp41",
                                  32) +
                           QByteArray("\0\0\0\x08"
                                      "free",
                                      8)},
    };
    VelmoraPlayer& p = window->player();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = dir.path(c.name);
        dir.write(c.name, c.bytes);
        replies.clear();
        QElapsedTimer t;
        t.start();
        p.Parsemsg("open" + bad);
        // The wait allows 4 s though only 1.5 s are accepted, so a late answer is told apart from
        // a missing one.
        ASSERT_TRUE(WaitForReplyStarting("errorCould not render:\n\r" + bad + "\n\r", 4000))
            << replies.join(" | ").toStdString();
        EXPECT_LT(t.elapsed(), 1500) << "not the full 2 s wait";
        // Both texts hold the same fixed parts and path, only in another order, so the reply is
        // longer just when something follows its last line break.
        EXPECT_GT(replies.last().size(), QString("errorCould not render:\n\r\n\r" + bad).size())
            << "with the reason";
    }
    p.Parsemsg("which"); // the player still answers
    EXPECT_TRUE(waitForReply("which0", 2000)) << replies.join(" | ").toStdString();
}
