// SPDX-License-Identifier: GPL-3.0-or-later
// The FFmpeg media player on small clips made by ffmpeg: opening, playing to
// the end, pause, seeks, pictures, the filter chain, a capture device, and
// files that cannot be played.
#include "support/runprogram.h"
#include "support/testdir.h"
#include "velmora/media/ffmpegplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Overwrites old output, prints errors only, and keeps ffmpeg from reading the test's standard
// input. The result is a bool so that the calls can be chained with && and stop at the first
// failure.
bool Ffmpeg(const QStringList& args) {
    return runProgram("ffmpeg", QStringList{"-y", "-v", "error", "-nostdin"} + args);
}

// Runs the event loop until the condition holds or the (generous) limit passes.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once without
    // running any events.
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        // Reports queued for this thread are delivered here; a wait that only slept would never
        // see them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2); // leave the cores to the decoding threads
    }
    return true;
}

// Lets queued events arrive for a while (to show that some do not).
void Settle(int ms = 300) {
    // The condition never holds, so WaitFor runs events for the whole time given.
    WaitFor([] { return false; }, ms);
}

enum class Colour { Red, Blue, Green, Other };

// The limits are wide because lossy coding and colour conversion shift the values. Green has a
// lower one since the green clip is 0x30a030: 160 passes "over 100", and 48 for red and blue
// passes "under 100".
Colour ColourOf(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r > 180 && g < 80 && b < 80) return Colour::Red;
    if (b > 180 && r < 80 && g < 80) return Colour::Blue;
    if (g > 100 && r < 100 && b < 100) return Colour::Green;
    return Colour::Other;
}

Colour CentreColour(const QImage& image) {
    // A null image has no pixels to read, so it counts as Other.
    return image.isNull() ? Colour::Other
                          : ColourOf(image.pixel(image.width() / 2, image.height() / 2));
}

// Everything a player reports, in order.
struct Recorder {
    // The handlers keep the address of this object, so it must stay where it was built; a copy
    // would receive nothing.
    explicit Recorder(MediaPlayer& player) {
        MediaPlayer::Events e;
        e.opened = [this](int64_t d, QSize s) {
            ++opened;
            duration = d;
            size = s;
        };
        e.position = [this](int64_t p) { positions.push_back(p); };
        e.stateChanged = [this](MediaPlayer::State s) { states.push_back(s); };
        // The picture is looked at while the report is handled, so colours holds one entry for
        // each frame counted, in the order shown.
        e.frameReady = [this, &player] {
            ++frames;
            colours.push_back(CentreColour(player.currentFrame()));
        };
        e.log = [this](const QString& t) { logs << t; };
        e.failed = [this](const QString& t) { failures << t; };
        player.setEvents(e);
    }
    bool ended() const {
        // Searches the whole history, so this stays true once an end was reported, even if a seek
        // starts playback again.
        return std::find(states.begin(), states.end(), MediaPlayer::State::Ended) != states.end();
    }
    int opened = 0;
    // Starts at -1 to tell "never opened" from 0, which is what pictures and live devices report.
    int64_t duration = -1;
    QSize size;
    std::vector<int64_t> positions;
    std::vector<MediaPlayer::State> states;
    int frames = 0;
    std::vector<Colour> colours;
    QStringList logs;
    QStringList failures;
};

// The clips are slow to make, so they are made once for the whole suite and shared through static
// members. Tests may add files of their own to the directory but should leave the shared ones as
// they are.
class MediaPlayerTest : public ::testing::Test {
protected:
    // Builds the clips in an order that matters: later ones are copied, remuxed or cut from
    // earlier ones. The variable made stays true only if each step worked.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "media_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // The sound goes nowhere (ctest does not always pass the variable on).
        qputenv("SDL_AUDIODRIVER", "dummy");
        dir = new TestDir;
        const QString colour = "color=c=%1:s=160x120:r=25:d=1";
        // Red for 1 s then blue for 1 s, a key frame every 10 frames.
        made =
            Ffmpeg({"-f", "lavfi", "-i", colour.arg("red"), "-f", "lavfi", "-i", colour.arg("blue"),
                    "-filter_complex", "[0][1]concat=n=2:v=1:a=0", "-c:v", "libx264", "-g", "10",
                    "-sc_threshold", "0", "-pix_fmt", "yuv420p", path("redblue.mp4")}) &&
            // Pictures and a sine tone.
            Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i",
                    "sine=f=440:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-shortest", path("tone.mp4")}) &&
            Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=2", path("tone.wav")}) &&
            Ffmpeg({"-i", path("tone.mp4"), "-c", "copy", "-movflags", "+faststart",
                    path("faststart.mp4")}) &&
            Ffmpeg({"-f", "lavfi", "-i", "color=c=0x30a030:s=64x48", "-frames:v", "1",
                    path("green.png")}) &&
            Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=96x60:r=25:d=1", "-vf",
                    "scale=97:61,format=bgr0", "-c:v", "ffv1", path("odd.mkv")});
        dir->write("text.mp4", "This is not a video at all.\n");
        QByteArray clip = dir->read("redblue.mp4");
        // An MP4 written in the usual way has its index at the end, so the first half of this file
        // has lost it and cannot be opened.
        dir->write("truncated.mp4", clip.left(clip.size() / 2));
        clip = dir->read("faststart.mp4");
        // Here the index was moved to the front, so the first six tenths keep it and lose only
        // pictures and sound.
        dir->write("cut.mp4", clip.left(clip.size() * 6 / 10)); // its index still whole
        // Camera-like files cut short mid-frame (a full card, a copy that
        // stopped): a fragmented one with sound and an indexed one without.
        made = made &&
               Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x360:r=25:d=6", "-f", "lavfi", "-i",
                       "sine=f=440:d=6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       "-movflags", "+frag_keyframe+empty_moov", path("fragmented.mp4")}) &&
               Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x360:r=25:d=6", "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-movflags", "+faststart", path("indexed.mp4")});
        // Camera names and containers the name list of video files misses.
        made = made && QFile::copy(path("redblue.mp4"), path("CAMERA_0001.MP4")) &&
               Ffmpeg({"-i", path("redblue.mp4"), "-c", "copy", path("redblue.ts")}) &&
               Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=10:d=1", "-c:v", "libvpx-vp9",
                       "-deadline", "realtime", path("red.webm")});
        for (const char* name : {"fragmented", "indexed"}) {
            clip = dir->read(QString(name) + ".mp4");
            // Cuts each file at three and at seven tenths plus 333 bytes, an uneven place: 100000
            // bytes would give 30333 and 70333. The names follow the pattern "indexed-3.mp4".
            for (int tenths : {3, 7})
                dir->write(QStringLiteral("%1-%2.mp4").arg(name).arg(tenths),
                           clip.left(clip.size() * tenths / 10 + 333));
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        // Cleared so that no later run of the suite finds a pointer to the deleted directory.
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->path(name); }
    // A fatal failure in SetUp keeps the test body from running, so no test works on clips that
    // were not made.
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the test media"; }

    static TestDir* dir;
    static bool made;
};
TestDir* MediaPlayerTest::dir = nullptr;
bool MediaPlayerTest::made = false;

TEST_F(MediaPlayerTest, PlaysAClipToItsEndInOrder) {
    FfmpegPlayer player;
    Recorder r(player);
    // Opened paused: the first picture waits on screen.
    ASSERT_TRUE(player.TryOpen(path("redblue.mp4"), true));
    ASSERT_TRUE(WaitFor([&] { return r.frames > 0; }));
    // Gives further frames the time to arrive, so that a count of one means the player really
    // waits.
    Settle(100);
    EXPECT_EQ(r.frames, 1);
    player.resume();
    ASSERT_TRUE(WaitFor([&] { return r.ended(); }));
    EXPECT_EQ(r.opened, 1);
    // Times are in microseconds: two seconds, give or take a tenth.
    EXPECT_NEAR(r.duration, 2000000, 100000);
    EXPECT_EQ(r.size, QSize(160, 120));
    EXPECT_EQ(player.duration(), r.duration);
    ASSERT_GE(r.positions.size(), 5u);
    EXPECT_TRUE(std::is_sorted(r.positions.begin(), r.positions.end()));
    EXPECT_GE(r.positions.back(), 1800000);
    // The pictures: red first, blue last, never red again after blue.
    ASSERT_FALSE(r.colours.empty());
    EXPECT_EQ(r.colours.front(), Colour::Red);
    EXPECT_EQ(r.colours.back(), Colour::Blue);
    // Looks for red only from the first blue frame on, which would reveal a frame shown out of
    // order where the clip changes colour.
    const auto firstBlue = std::find(r.colours.begin(), r.colours.end(), Colour::Blue);
    EXPECT_EQ(std::find(firstBlue, r.colours.end(), Colour::Red), r.colours.end());
    EXPECT_EQ(player.state(), MediaPlayer::State::Ended);
    // The end is reported exactly once, and resuming sends no state report of its own.
    EXPECT_EQ(r.states, std::vector{MediaPlayer::State::Ended});
}

TEST_F(MediaPlayerTest, FilesWithSoundOrOddSizesPlayToTheEnd) {
    // Each case gives a file, the picture size expected and the sound output to use. A default
    // QSize is invalid and stands for a file without pictures, for which no frame may be reported.
    struct Case {
        const char* file;
        QSize size;
        const char* output; // the sound output; one that does not exist plays silent
    };
    for (const Case c :
         {Case{"tone.mp4", {160, 120}, ""}, Case{"tone.wav", {}, ""}, Case{"odd.mkv", {97, 61}, ""},
          Case{"tone.wav", {}, "No such output"}, Case{"tone.mp4", {160, 120}, "No such output"}}) {
        SCOPED_TRACE(::testing::Message() << c.file << " on \"" << c.output << '"');
        FfmpegPlayer player;
        player.setVolume(64);
        player.setAudioDevice(c.output);
        Recorder r(player);
        ASSERT_TRUE(player.TryOpen(path(c.file), false));
        ASSERT_TRUE(WaitFor([&] { return r.ended(); }));
        // A log line is expected exactly when the case names an output. Such a player must still
        // report positions and reach the end, so its clock cannot depend on a working sound
        // device.
        EXPECT_EQ(r.logs.isEmpty(), *c.output == 0) << r.logs.join("\n").toStdString();
        EXPECT_EQ(r.size, c.size);
        EXPECT_GT(r.duration, 0);
        ASSERT_GE(r.positions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(r.positions.begin(), r.positions.end()));
        EXPECT_GT(r.positions.back(), r.duration / 2);
        // Frames must come if the file has a picture size, and must not come if it has none.
        EXPECT_EQ(r.frames > 0, c.size.isValid());
    }
}

// A file that breaks off mid-frame ends where its pictures end: the decoder's
// complaints about the broken last frame do not hold the end back.
TEST_F(MediaPlayerTest, AClipCutShortEndsWhereItsPicturesEnd) {
    // Covers both ways of finding the frames: by fragments and by an index at the front that still
    // lists frames beyond the cut.
    for (const char* file : {"fragmented-3.mp4", "indexed-3.mp4", "indexed-7.mp4"}) {
        SCOPED_TRACE(file);
        FfmpegPlayer player;
        player.setVolume(64);
        Recorder r(player);
        ASSERT_TRUE(player.TryOpen(path(file), false));
        // The uncut clips last six seconds, so 15 is ample for a player that ends by itself and
        // still fails one that waits forever.
        ASSERT_TRUE(WaitFor([&] { return r.ended(); }, 15000))
            << r.logs.join("\n").toStdString() << " at "
            << (r.positions.empty() ? -1 : r.positions.back());
        EXPECT_GT(r.frames, 0);
        ASSERT_FALSE(r.positions.empty());
        // At least half a second has to play, so ending straight after the open does not pass.
        EXPECT_GT(r.positions.back(), 500000);
    }
}

TEST_F(MediaPlayerTest, WhatAFileHoldsIsKnownWhenItOpens) {
    struct Case {
        const char* file;
        MediaPlayer::Kind kind;
    } cases[] = {
        {"CAMERA_0001.MP4", MediaPlayer::Kind::Moving}, {"redblue.ts", MediaPlayer::Kind::Moving},
        {"red.webm", MediaPlayer::Kind::Moving},        {"green.png", MediaPlayer::Kind::Still},
        {"tone.wav", MediaPlayer::Kind::Sound},
    };
    // The kinds must come from what the files hold: one name is in capitals, and the containers
    // range from a transport stream to a single picture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FfmpegPlayer player;
        Recorder r(player);
        ASSERT_TRUE(player.TryOpen(path(c.file), true));
        // TryOpen returns before the file has been examined, so the kind is still unknown here. It
        // is settled by the time the open is reported.
        EXPECT_EQ(player.kind(), MediaPlayer::Kind::Unknown);
        ASSERT_TRUE(WaitFor([&] { return r.opened > 0; }));
        EXPECT_EQ(player.kind(), c.kind);
    }
}

// Transparent parts of a picture show the stage (black) beneath; half
// transparent ones blend with it.
TEST_F(MediaPlayerTest, APicturesTransparencyShowsTheBlackStage) {
    QImage png(64, 48, QImage::Format_ARGB32);
    // The left half is white with alpha 0 and the right half red with alpha 128. Hidden white
    // would show up at once if the alpha were ignored.
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            png.setPixel(x, y, x < 32 ? qRgba(255, 255, 255, 0) : qRgba(255, 0, 0, 128));
    ASSERT_TRUE(png.save(path("alpha.png")));
    FfmpegPlayer player;
    Recorder r(player);
    // The same size as the picture, so nothing is scaled and the pixels read below lie where they
    // were painted.
    player.setDrawingSize(QSize(64, 48));
    ASSERT_TRUE(player.TryOpen(path("alpha.png"), true));
    ASSERT_TRUE(WaitFor([&] { return r.frames > 0; }));
    const QImage shown = player.currentFrame();
    ASSERT_FALSE(shown.isNull());
    // Sampled well inside each half, away from the edge at 32 where filtering could mix the two.
    const QRgb clear = shown.pixel(8, 24), half = shown.pixel(56, 24);
    EXPECT_LT(qRed(clear) + qGreen(clear) + qBlue(clear), 30) << "white at alpha 0 is not seen";
    // Red 255 at alpha 128 over black gives 255 * 128 / 255 = 128.
    EXPECT_NEAR(qRed(half), 128, 20) << "red at half strength";
    EXPECT_LT(qGreen(half) + qBlue(half), 30);
}

TEST_F(MediaPlayerTest, AfterTheEndASeekPlaysAgain) {
    FfmpegPlayer player;
    Recorder r(player);
    ASSERT_TRUE(player.TryOpen(path("tone.mp4"), false));
    ASSERT_TRUE(WaitFor([&] { return r.ended(); }));
    // Marks where the first run's positions stop, so that positions[count] is the first one after
    // the seek.
    const size_t count = r.positions.size();
    ASSERT_TRUE(player.seek(1500000, false));
    EXPECT_EQ(player.state(), MediaPlayer::State::Playing);
    // Counts the states instead of calling ended(), which is already true from the first run. The
    // second entry is the second end; the return to Playing shows in state() but is not reported.
    ASSERT_TRUE(WaitFor([&] { return r.states.size() == 2; }));
    EXPECT_EQ(r.states.back(), MediaPlayer::State::Ended);
    ASSERT_GT(r.positions.size(), count);
    // Only an upper limit, because a seek that is not exact may land on an earlier key frame.
    EXPECT_LT(r.positions[count], 1600000);
    EXPECT_GE(r.positions.back(), 1800000);
}

// The sound through SDL's "disk" driver, which writes what it plays to a file.
float PeakPlayed(const QString& clip, int volume, const QString& raw) {
    // Both variables have to be set before the player opens its sound output, as SDL reads them
    // when it starts its audio.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", raw.toLocal8Bit());
    // Stays at -1 if the clip did not play or the file could not be read, which keeps such a
    // failure apart from true silence at 0.
    float peak = -1;
    {
        FfmpegPlayer player;
        player.setVolume(volume);
        Recorder r(player);
        if (player.TryOpen(clip, false) && WaitFor([&] { return r.ended(); })) {
            // Playback is stopped before the file is read, so nothing is added to it meanwhile.
            player.stopAndWait();
            QFile f(raw);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                // The file is raw sound without a header, taken here as floats. The peak is the
                // largest distance from zero in either direction.
                const auto* samples = reinterpret_cast<const float*>(bytes.constData());
                peak = 0;
                for (qsizetype i = 0; i < bytes.size() / qsizetype(sizeof(float)); ++i)
                    peak = std::max(peak, std::abs(samples[i]));
            }
        }
    }
    // Puts the silent driver back for the tests that follow, since the environment belongs to the
    // whole process.
    qputenv("SDL_AUDIODRIVER", "dummy");
    return peak;
}

TEST_F(MediaPlayerTest, TheVolumeScalesTheSoundPlayed) {
    const float full = PeakPlayed(path("tone.wav"), 128, path("full.raw"));
    const float quarter = PeakPlayed(path("tone.wav"), 32, path("quarter.raw"));
    const float silent = PeakPlayed(path("tone.wav"), 0, path("silent.raw"));
    ASSERT_GT(full, 0.05f); // lavfi's sine peaks at 1/8
    // Volume runs to 128, so 32 is a quarter. Comparing two runs makes the result independent of
    // how loud the tone itself is.
    EXPECT_NEAR(quarter / full, 0.25f, 0.02f);
    EXPECT_EQ(silent, 0.0f);
}

TEST_F(MediaPlayerTest, PauseKeepsThePictureAndResumeContinues) {
    FfmpegPlayer player;
    Recorder r(player);
    ASSERT_TRUE(player.TryOpen(path("tone.mp4"), false));
    // Pauses well inside the clip, so that sound and pictures are both running and enough is left
    // to resume.
    ASSERT_TRUE(WaitFor([&] { return !r.positions.empty() && r.positions.back() >= 500000; }));
    player.pause();
    EXPECT_EQ(player.state(), MediaPlayer::State::Paused);
    Settle(); // a frame already on its way may still arrive
    const int64_t pausedAt = r.positions.back();
    // Taken after the first settling, so late reports are already counted and any further one
    // would mean that the clock still runs.
    const size_t count = r.positions.size();
    Settle();
    EXPECT_EQ(r.positions.size(), count) << "positions while paused";
    EXPECT_FALSE(player.currentFrame().isNull());
    player.resume();
    ASSERT_TRUE(WaitFor([&] { return r.positions.size() > count; }));
    // Playback may not jump back, and may not skip ahead by more than half a second as if the time
    // spent paused had counted.
    EXPECT_GE(r.positions[count], pausedAt);
    EXPECT_LE(r.positions[count], pausedAt + 500000);
    ASSERT_TRUE(WaitFor([&] { return r.ended(); }));
}

TEST_F(MediaPlayerTest, SeeksExactlyOrToTheKeyFrameBefore) {
    struct Case {
        int64_t target;
        bool exact;
        int64_t expected; // the position of the picture shown
        Colour colour;
    };
    // Key frames every 0.4 s; frames every 40 ms; blue from 1 s.
    const Case cases[] = {
        {1000000, true, 1000000, Colour::Blue}, {960000, true, 960000, Colour::Red},
        {1330000, true, 1320000, Colour::Blue}, {1330000, false, 1200000, Colour::Blue},
        {990000, false, 800000, Colour::Red},
    };
    FfmpegPlayer player;
    Recorder r(player);
    ASSERT_TRUE(player.TryOpen(path("redblue.mp4"), true));
    ASSERT_TRUE(WaitFor([&] { return r.frames > 0; }));
    EXPECT_TRUE(r.positions.empty() || r.positions.back() == 0);
    // The open's own report of 0 may still be on its way when the first seek is
    // made (a loaded machine), so each seek waits for the report of its
    // picture rather than taking the next report as its own; a seek to the
    // wrong place never gives that report.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << (c.exact ? " exact" : " key"));
        ASSERT_TRUE(player.seek(c.target, c.exact));
        EXPECT_TRUE(WaitFor([&] {
            return !r.positions.empty() && std::abs(r.positions.back() - c.expected) <= 40000;
        })) << "last position " << (r.positions.empty() ? -1 : r.positions.back());
        // The picture is waited for separately from its position, since the two need not arrive
        // together.
        ASSERT_TRUE(WaitFor([&] { return CentreColour(player.currentFrame()) == c.colour; }));
    }
    // Paused, a step shows the next frame.
    const size_t seen = r.positions.size();
    const int64_t at = r.positions.back();
    player.stepFrame();
    ASSERT_TRUE(WaitFor([&] { return r.positions.size() > seen; }));
    // The last case left the clip at 0.8 s, so one step of 40 ms leads to 0.84 s, and the player
    // stays paused.
    EXPECT_NEAR(r.positions.back(), at + 40000, 1000);
    EXPECT_EQ(player.state(), MediaPlayer::State::Paused);
}

TEST_F(MediaPlayerTest, APictureOpensWithNoDurationAndNoPositions) {
    FfmpegPlayer player;
    Recorder r(player);
    ASSERT_TRUE(player.TryOpen(path("green.png"), true));
    ASSERT_TRUE(WaitFor([&] { return r.frames > 0; }));
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.duration, 0);
    EXPECT_EQ(r.size, QSize(64, 48));
    EXPECT_EQ(r.colours.front(), Colour::Green);
    // A still picture has nothing to play, so resuming must bring neither positions nor an end.
    player.resume();
    Settle();
    EXPECT_TRUE(r.positions.empty());
    EXPECT_FALSE(r.ended());
    EXPECT_FALSE(player.seek(0, true));
    // The drawing size and the aspect rule apply to the picture on screen.
    player.setDrawingSize({256, 256});
    // The 64x48 picture is enlarged four times to fill the width of the square area, giving
    // 256x192. The ratio -1 below drops the proportions and fills all of 256x256.
    ASSERT_TRUE(WaitFor([&] { return player.currentFrame().size() == QSize(256, 192); }));
    player.setAspectRatio(-1);
    ASSERT_TRUE(WaitFor([&] { return player.currentFrame().size() == QSize(256, 256); }));
    EXPECT_EQ(CentreColour(player.currentFrame()), Colour::Green);
}

// Adds the three channels of the centre pixel, giving 0 to 765. The image must not be null, so the
// callers first wait for a frame.
int Brightness(const QImage& image) {
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    return qRed(p) + qGreen(p) + qBlue(p);
}

// Runs on a still and on a paused clip, since in both the picture on screen has to be drawn again
// when the filter changes, without a new frame being played.
TEST_F(MediaPlayerTest, TheHueCommandChangesTheBrightness) {
    for (const char* file : {"green.png", "redblue.mp4"}) {
        SCOPED_TRACE(file);
        FfmpegPlayer player;
        Recorder r(player);
        // The chain has to contain "hue" for the later commands to have a target. The vignette
        // darkens towards the edges and so hardly touches the centre pixel that is measured.
        player.setFilterChain("hue=b=0,vignette=PI/5");
        ASSERT_TRUE(player.TryOpen(path(file), true));
        ASSERT_TRUE(WaitFor([&] { return r.frames > 0; }));
        const int before = Brightness(player.currentFrame());
        player.sendFilterCommand("hue", "b", "4");
        ASSERT_TRUE(WaitFor([&] { return Brightness(player.currentFrame()) > before + 100; }))
            << before << " -> " << Brightness(player.currentFrame());
        player.sendFilterCommand("hue", "b", "0");
        // Back at 0 the picture must match the first one closely, so the command sets the
        // brightness and does not add to it.
        ASSERT_TRUE(
            WaitFor([&] { return std::abs(Brightness(player.currentFrame()) - before) < 10; }));
        EXPECT_TRUE(r.logs.isEmpty()) << r.logs.join("\n").toStdString();
    }
}

TEST_F(MediaPlayerTest, ABadChainOrCommandIsLoggedAndThePictureStillComes) {
    FfmpegPlayer player;
    Recorder r(player);
    player.setFilterChain("nosuchfilter=1");
    ASSERT_TRUE(player.TryOpen(path("green.png"), true));
    // Waits for both: the log tells of the unusable chain, and the picture still arrives without
    // it.
    ASSERT_TRUE(WaitFor([&] { return r.frames > 0 && !r.logs.isEmpty(); }));
    EXPECT_EQ(r.colours.front(), Colour::Green);
    // No "hue" filter is running, so this command has no target and must add a second log line.
    player.sendFilterCommand("hue", "b", "1");
    ASSERT_TRUE(WaitFor([&] { return r.logs.size() >= 2; }));
}

TEST_F(MediaPlayerTest, FilesThatCannotBePlayedGiveNoOpen) {
    for (const char* file : {"text.mp4", "truncated.mp4"}) {
        SCOPED_TRACE(file);
        FfmpegPlayer player;
        Recorder r(player);
        // Returns true although the file is unusable: only its presence is checked at once, and
        // the failure follows as a report.
        ASSERT_TRUE(player.TryOpen(path(file), false));
        ASSERT_TRUE(WaitFor([&] { return !r.logs.isEmpty(); }));
        Settle();
        EXPECT_EQ(r.opened, 0);
        EXPECT_EQ(r.frames, 0);
        // Exactly one failure is reported for each file, and the same text is also found in the
        // log. It is an ASSERT because failures[0] is read next.
        ASSERT_EQ(r.failures.size(), 1) << "the failure with its reason";
        EXPECT_TRUE(r.logs.contains(r.failures[0]));
        player.stopAndWait();
    }
    // A file cut short after its index plays what it has and ends.
    {
        FfmpegPlayer player;
        Recorder r(player);
        player.setVolume(128);
        ASSERT_TRUE(player.TryOpen(path("cut.mp4"), false));
        ASSERT_TRUE(WaitFor([&] { return r.ended(); }))
            << r.logs.join("\n").toStdString() << " at "
            << (r.positions.empty() ? -1 : r.positions.back()) << " frames " << r.frames
            << " duration " << r.duration;
        EXPECT_EQ(r.opened, 1);
        EXPECT_GT(r.frames, 0);
    }
    FfmpegPlayer player;
    Recorder r(player);
    // Here the refusal comes at once as a return value, because there is no file to try. The
    // reason still goes to the log, for which the test has to wait.
    EXPECT_FALSE(player.TryOpen(path("missing.mp4"), false));
    EXPECT_FALSE(player.TryOpen(QString(), false));
    ASSERT_TRUE(WaitFor([&] { return !r.logs.isEmpty(); }));
    EXPECT_EQ(r.opened, 0);
}

TEST_F(MediaPlayerTest, NothingOfAStoppedFileArrivesAfterStop) {
    FfmpegPlayer player;
    Recorder r(player);
    ASSERT_TRUE(player.TryOpen(path("tone.mp4"), false));
    ASSERT_TRUE(WaitFor([&] { return r.positions.size() >= 3; }));
    // On return the picture is gone and the state is Stopped, but the report of it is only queued,
    // which is why it is waited for below.
    player.stopAndWait();
    // Counted right after the stop. Positions and frames that were queued before it must be
    // discarded, so these numbers may not grow.
    const size_t positions = r.positions.size();
    const int frames = r.frames;
    EXPECT_TRUE(player.currentFrame().isNull());
    EXPECT_EQ(player.state(), MediaPlayer::State::Stopped);
    ASSERT_TRUE(WaitFor([&] { return !r.states.empty(); }));
    Settle();
    EXPECT_EQ(r.states, std::vector{MediaPlayer::State::Stopped});
    EXPECT_EQ(r.positions.size(), positions);
    EXPECT_EQ(r.frames, frames);
    // A second stop has nothing to report.
    player.stopAndWait();
    Settle();
    EXPECT_EQ(r.states.size(), 1u);
    // A stop followed at once by another open is still reported.
    ASSERT_TRUE(player.TryOpen(path("green.png"), true));
    player.stopAndWait();
    ASSERT_TRUE(player.TryOpen(path("green.png"), true));
    // Together with the stop further up this makes two. The report of the second stop must survive
    // the open that follows it at once, while reports of the stopped file itself do not.
    ASSERT_TRUE(WaitFor([&] { return r.states.size() == 2; }));
    EXPECT_EQ(r.states.back(), MediaPlayer::State::Stopped);
}

TEST_F(MediaPlayerTest, StoppingOrDestroyingWhileOpeningIsSafe) {
    // The first three rounds destroy the player while it may still be opening the file; the last
    // two stop it first and then check that no open is reported. Odd rounds open the clip with
    // sound unpaused, even ones the clip without sound paused.
    for (int i = 0; i < 5; ++i) {
        FfmpegPlayer player;
        Recorder r(player);
        player.TryOpen(path(i % 2 ? "tone.mp4" : "redblue.mp4"), i % 2 == 0);
        if (i >= 3) {
            player.stopAndWait();
            Settle(100);
            EXPECT_EQ(r.opened, 0);
        }
    }
    // Opening another file replaces the first one's events.
    FfmpegPlayer player;
    Recorder r(player);
    player.TryOpen(path("tone.mp4"), false);
    player.TryOpen(path("green.png"), true);
    ASSERT_TRUE(WaitFor([&] { return r.frames > 0; }));
    Settle();
    // One open with a duration of 0 belongs to the picture. A report from the clip would have
    // added a second open or a duration of about two seconds.
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.duration, 0);
    EXPECT_TRUE(r.positions.empty());
}

TEST_F(MediaPlayerTest, ACaptureDevicePlaysLive) {
    FfmpegPlayer player;
    Recorder r(player);
    // The lavfi input makes up its own pictures, so the test needs no camera.
    ASSERT_TRUE(player.openDevice("lavfi", "testsrc=size=320x240:rate=25"));
    ASSERT_TRUE(WaitFor([&] { return r.frames >= 5; }));
    EXPECT_EQ(r.opened, 1);
    // A live source has no length and cannot be moved within, so the duration is 0 and seek()
    // refuses.
    EXPECT_EQ(r.duration, 0);
    EXPECT_EQ(r.size, QSize(320, 240));
    EXPECT_EQ(player.currentFrame().size(), QSize(320, 240));
    EXPECT_EQ(player.state(), MediaPlayer::State::Playing);
    EXPECT_FALSE(player.seek(0, false));
    player.stopAndWait();

    FfmpegPlayer bad;
    Recorder b(bad);
    EXPECT_FALSE(bad.openDevice("", ""));
    // An unknown format is refused by the return value, and the reason arrives in the log later.
    EXPECT_FALSE(bad.openDevice("nosuchformat", "x"));
    ASSERT_TRUE(WaitFor([&] { return !b.logs.isEmpty(); }));
    EXPECT_EQ(b.opened, 0);
}

} // namespace
