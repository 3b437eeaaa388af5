// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with the video surface on fake media players: what the
// surface shows (grabbed pixels), the bars, placement on monitors and the
// keyboard nudging.
#include "common/dialogs.h"
#include "common/inifile.h"
#include "fakemediaplayer.h"
#include "support/testdir.h"
#include "testhost.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/tformvelmora.h"
#include "velmora/videosurface.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Runs the main window on fake players and a clock moved by hand, so fades need no real time and
// their colours can be worked out. open() must come first: it writes the settings and builds the
// display and the window. run() then hands a message to the player and moves the clock, and
// pixel() grabs what the surface shows. The fakes paint one plain colour, red unless a test
// changes it, so a pixel tells which picture lies on top and how far the fader covers it.
const QString RS = QStringLiteral("\x1E");

void EnsureWidgetApp() {
    static int argc = 1;
    static char name[] = "velmora_surface_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApp();
        qputenv("TAVREL_BUS_DIR", busDir.root().toLocal8Bit());
        // Empty files are enough, as the fakes paint a colour of their own and decode nothing.
        dir.write("a.mp4", "");
        dir.write("b.mp4", "");
    }
    void TearDown() override {
        // The window was built on a reference to the display, so it goes first.
        window.reset();
        display.reset();
        qunsetenv("TAVREL_BUS_DIR");
    }

    // The caller's settings are added at the end of the [Settings] section, so they are bare lines
    // such as "SameSize=1\n" and need no heading.
    TFormVelmora& open(const QByteArray& settings = QByteArray()) {
        dir.write("velmora.ini", "[Settings]\nComPort=NET\nLeft=50\nTop=40\nWidth=400\n"
                                 "Height=300\n" +
                                     settings);
        display = std::make_unique<VideoMediaDisplay>(fakes.factory(), fakes.clock);
        window = std::make_unique<TFormVelmora>(dir.path("velmora.ini"), *display);
        window->show();
        window->player().state().NoHost = false;
        return *window;
    }
    FakeMediaPlayer& fake(int index) { return *fakes.made.at(index); }
    // The message is handled before the clock moves, so "infade1000" with thenMs 1000 ends exactly
    // at the end of the fade.
    void run(const QString& message, int thenMs = 0) {
        window->player().Parsemsg(message);
        fakes.clock.advance(thenMs);
    }
    // x and y are fractions of the surface from 0 to 1. Scaling by the width or height less one
    // keeps 1.0 on the last pixel and not one beyond it. Each call grabs anew.
    QColor pixel(double x, double y) {
        const QImage image = window->videoArea()->grab().toImage();
        return image.pixelColor(int(x * (image.width() - 1)), int(y * (image.height() - 1)));
    }

    TestDir dir, busDir;
    ScopedScriptedDialogs dialogs;
    FakePlayers fakes;
    std::unique_ptr<VideoMediaDisplay> display;
    std::unique_ptr<TFormVelmora> window;
};

} // namespace

TEST_F(SurfaceTest, ThePictureComesOutOfBlackAndGoesBack) {
    open();
    run("open" + dir.path("a.mp4"));
    EXPECT_EQ(pixel(0.5, 0.5), QColor(Qt::black));
    run("bright100" + RS + "play" + RS + "infade1000", 1000);
    EXPECT_EQ(pixel(0.5, 0.5), QColor(Qt::red));
    // The fade bar counts blackness, 0 for a fully shown picture and 100 for black, while the
    // sound bar runs the other way.
    EXPECT_EQ(window->fadeBar()->value(), 0);
    EXPECT_EQ(window->soundBar()->value(), 100);

    // The clock goes 100 ms past the 500 ms fade, so its last step has run.
    run("outfade500", 600);
    EXPECT_EQ(pixel(0.5, 0.5), QColor(Qt::black));
    EXPECT_EQ(window->fadeBar()->value(), 100);
    EXPECT_EQ(window->soundBar()->value(), 0);
}

TEST_F(SurfaceTest, ACrossFadeMixesThePicturesWithoutADip) {
    open("DelayInterval=0\n");
    // The second player is the one that takes the clip of "xopen"; its own colour keeps the two
    // pictures apart.
    fake(1).colour = Qt::blue;
    run("open" + dir.path("a.mp4"));
    run("bright100" + RS + "play" + RS + "infade1000", 1000);
    run("xopen" + dir.path("b.mp4"));
    // Ten times 50 ms is half of the 1000 ms fade. The eleven below bring it to 1050 ms, just past
    // the end.
    run("xfade1000" + RS + "xplay", 10 * 50);
    const QColor mid = pixel(0.5, 0.5);
    // Red 125 and blue 130 add up to 255: what one picture loses the other gains. A fade through
    // black would leave a smaller sum.
    EXPECT_NEAR(mid.red(), 125, 2);
    EXPECT_NEAR(mid.blue(), 130, 2);
    fakes.clock.advance(11 * 50);
    EXPECT_EQ(pixel(0.5, 0.5), QColor(Qt::blue));
}

TEST_F(SurfaceTest, SizePlacesThePictureAndMovingTheWindowUndoesIt) {
    TFormVelmora& w = open();
    run("open" + dir.path("a.mp4"));
    // The size is in percent of the surface. 50 by 50 from the corner covers the upper left
    // quarter, so the point at 0.2 lies inside it and the one at 0.8 outside.
    run("bright100" + RS + "play" + RS + "infade1000" + RS + "size0|0|50|50", 1000);
    EXPECT_EQ(pixel(0.2, 0.2), QColor(Qt::red));
    EXPECT_EQ(pixel(0.8, 0.8), QColor(Qt::black));
    w.move(w.x() + 5, w.y());
    QApplication::processEvents();
    EXPECT_EQ(pixel(0.8, 0.8), QColor(Qt::red));
}

TEST_F(SurfaceTest, TheFadeBarMovedByHandSetsTheFader) {
    TFormVelmora& w = open();
    run("open" + dir.path("a.mp4"));
    run("bright100" + RS + "play" + RS + "infade1000", 1000);
    w.fadeBar()->setValue(50);
    EXPECT_NEAR(display->layers().faderOpacity, 127.5, 1); // half of 255
    // A black fader at half strength leaves about half of the red 255.
    EXPECT_NEAR(pixel(0.5, 0.5).red(), 127, 2);
    w.soundBar()->setValue(25);
    // The player's volume has another scale than the bar: 25 on the bar arrives as 32.
    EXPECT_EQ(fake(0).volumeNow, 32);
}

TEST_F(SurfaceTest, TheTextCardLiesUnderThePicturesAndTheFader) {
    open();
    // Both counts come from one grab. A pixel cannot count twice, as the picture needs red above
    // 200 and the text red below 50; blended letter edges may fall in neither, hence the loose
    // limits below.
    const auto shown = [&] { // pixels of the red picture and of the green text
        const QImage image = window->videoArea()->grab().toImage();
        std::pair<int, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                counts.first += c.red() > 200;
                counts.second += c.green() > 200 && c.red() < 50;
            }
        return counts;
    };
    run("open" + dir.path("a.mp4"));
    run("bright100" + RS + "play" + RS + "infade1000", 1000);
    run("cue65280|INTERVAL"); // green text; the fader goes, the picture stays over it
    EXPECT_GT(shown().first, 0);
    EXPECT_EQ(shown().second, 0);
    run("stop");
    run("cue65280|INTERVAL"); // nothing plays: the black picture window lets it through
    EXPECT_GT(shown().second, 50);
    run("hide"); // window changes leave the panel and the hidden fader as they are
    run("restore");
    EXPECT_GT(shown().second, 50);
    for (const char* command : {"stop", "livefeed"}) {
        SCOPED_TRACE(command);
        // Put up again in each round, because the command of the round before has covered it.
        run("cue65280|INTERVAL");
        run(command); // the fader (and the camera) cover it
        EXPECT_EQ(shown(), std::make_pair(0, 0));
    }
}

TEST_F(SurfaceTest, MonitorsThatAreNotThereChangeNothing) {
    TFormVelmora& w = open();
    // Two made-up monitors side by side, set before updateMonitorMenu() so that the menu is built
    // from them and not from the real screens.
    w.screenGeometries = [] { return QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}; };
    w.updateMonitorMenu();
    EXPECT_TRUE(w.action("Full on Monitor #2")->isEnabled());
    EXPECT_FALSE(w.action("Full on Monitor #3")->isEnabled());
    const QRect before = w.geometry();
    for (const char* item : {"Full on Monitor #3", "Restore last on #3"}) {
        w.action(item)->setEnabled(true); // even when reached, it does nothing
        w.action(item)->trigger();
    }
    EXPECT_EQ(w.geometry(), before);
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
    EXPECT_FALSE(w.toolBar()->isHidden());

    w.action("Full on Monitor #2")->trigger();
    EXPECT_TRUE(w.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(w.toolBar()->isHidden());
    w.Makefull(); // back to the framed window
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
    EXPECT_FALSE(w.toolBar()->isHidden());

    // These bounds start 10 pixels inside the second monitor, which begins at x 1920.
    w.player().settings().SaveBounds = QRect(1930, 20, 640, 360);
    w.action("Restore last on #2")->setEnabled(true); // enabled with "SameSize"
    w.action("Restore last on #2")->trigger();
    EXPECT_EQ(w.geometry(), QRect(1930, 20, 640, 360));
    EXPECT_TRUE(w.toolBar()->isHidden());
}

TEST_F(SurfaceTest, KeyboardNudgingAndTheSavedBounds) {
    TFormVelmora& w = open("SameSize=1\n");
    w.action("&Hide Controls")->trigger();
    ASSERT_TRUE(w.toolBar()->isHidden());
    // Taken after the controls are hidden, so a change of geometry by the hiding itself does not
    // count.
    const QRect start = w.geometry();
    // Each expected rectangle is measured from the start and includes the keys before it. Ctrl
    // moves the window by one pixel; Alt keeps its corner and moves the bottom or right edge.
    // After Right, Up, Alt+Down and Alt+Left it stands at +1, -1, one pixel taller and one
    // narrower.
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        QRect expected;
    } keys[] = {
        {Qt::Key_Right, Qt::ControlModifier, start.translated(1, 0)},
        {Qt::Key_Up, Qt::ControlModifier, start.translated(1, -1)},
        {Qt::Key_Down, Qt::AltModifier, start.translated(1, -1).adjusted(0, 0, 0, 1)},
        {Qt::Key_Left, Qt::AltModifier, start.translated(1, -1).adjusted(0, 0, -1, 1)},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier,
         start.translated(1, -1).adjusted(0, 0, -1, 1)}, // Ctrl counts only alone
    };
    for (const Key& k : keys) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers);
        QApplication::sendEvent(&w, &press);
        QApplication::sendEvent(&w, &release);
        EXPECT_EQ(w.geometry(), k.expected);
    }
    // Read while the window is still open, so the nudged bounds have to be saved by the nudging
    // and not first at closing.
    const IniFile ini(dir.path("velmora.ini"));
    const QRect saved(
        ini.readInteger("Settings", "SaveLeft", 0), ini.readInteger("Settings", "SaveTop", 0),
        ini.readInteger("Settings", "SaveWidth", 0), ini.readInteger("Settings", "SaveHeight", 0));
    EXPECT_EQ(saved, start.translated(1, -1).adjusted(0, 0, -1, 1));
}
