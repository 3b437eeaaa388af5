// SPDX-License-Identifier: GPL-3.0-or-later
// The video surface's compositing cost during a cross-fade: two 1920x1080
// pictures mixed by their opacities under the fader, offscreen. Each of the
// 50 frames of a 2 s cross-fade at 25 frames a second is painted once; the
// figures are the paint times (what each frame adds to the 40 ms between
// frames). Prints "name value" lines.
#include "benchstats.h"
#include "common/dialogs.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/tformvelmora.h"
#include "velmora/videosurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A player whose picture is a fixed frame of the drawing size.
class StillPlayer : public MediaPlayer {
public:
    StillPlayer(ManualClock& clock, QColor colour) : clock_(clock), colour_(colour) {}
    void setEvents(Events events) override { events_ = std::move(events); }
    bool TryOpen(const QString&, bool) override {
        // The open is answered 10 ms later on the manual clock, so TryOpen returns first and
        // opened fires only once main advances the clock past that point.
        clock_.after(10, [this] {
            open_ = true;
            if (events_.opened) events_.opened(600000000, QSize(1920, 1080));
        });
        return true;
    }
    bool openDevice(const QString&, const QString&) override { return false; }
    void resume() override {}
    void pause() override {}
    void stopAndWait() override { open_ = false; }
    bool seek(int64_t, bool) override { return true; }
    void stepFrame() override {}
    void setVolume(int v) override { volume_ = v; }
    int volume() const override { return volume_; }
    void setAudioDevice(const QString&) override {}
    void setFilterChain(const QString&) override {}
    void sendFilterCommand(const QString&, const QString&, const QString&) override {}
    void setAspectRatio(double) override {}
    void setDrawingSize(QSize size) override {
        // The gradient is drawn again only when the size changes, so repeated calls with the same
        // size cost nothing; an empty size keeps the last picture.
        if (size == frame_.size() || size.isEmpty()) return;
        frame_ = QImage(size, QImage::Format_RGB32);
        QPainter p(&frame_);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, colour_);
        g.setColorAt(1, Qt::white);
        p.fillRect(frame_.rect(), g);
    }
    // A null image stands for no picture until the delayed open has run, and again after
    // stopAndWait.
    QImage currentFrame() const override { return open_ ? frame_ : QImage(); }
    State state() const override { return open_ ? State::Playing : State::Stopped; }
    int64_t position() const override { return 0; }
    int64_t duration() const override { return 600000000; }

private:
    // Held by reference, so the clock must outlive the player; main declares it before the
    // display.
    ManualClock& clock_;
    QColor colour_;
    Events events_;
    QImage frame_;
    bool open_ = false;
    int volume_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TAVREL_BUS_DIR", dir.path().toLocal8Bit());
    ScopedScriptedDialogs dialogs;
    // Empty files are enough, since StillPlayer ignores the name it is given.
    for (const char* name : {"a.mp4", "b.mp4"}) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
    }
    QFile ini(dir.filePath("velmora.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\nComPort=NET\nNetRemote=1\nDelayInterval=0\n");
    ini.close();

    ManualClock clock;
    int made = 0;
    VideoMediaDisplay display(
        [&] {
            // Players take the colours in the order they are made: red, blue, black, then red
            // again for a fourth.
            const QColor colours[] = {Qt::red, Qt::blue, Qt::black};
            return std::unique_ptr<MediaPlayer>(new StillPlayer(clock, colours[made++ % 3]));
        },
        clock);
    TFormVelmora window(dir.filePath("velmora.ini"), display);
    window.show();
    // The window's height less the video area's is what the rest of the window takes up; with 700
    // and 600, the window becomes 1180 high and leaves 1080 for the video.
    window.resize(1920, 1080 + window.height() - window.videoArea()->height());
    QApplication::processEvents();
    VelmoraPlayer& p = window.player();
    const QString rs = QStringLiteral("\x1E");
    p.Parsemsg("open" + dir.filePath("a.mp4"));
    p.Parsemsg("bright100" + rs + "play" + rs + "infade100");
    // Covers the 10 ms open and the 100 ms fade-in, so the first picture is up before the second
    // is opened.
    clock.advance(200);
    p.Parsemsg("xopen" + dir.filePath("b.mp4"));
    // The clock has not moved since xopen, so the second player's open is still pending here and
    // completes within the first 40 ms step.
    p.Parsemsg("xfade2000" + rs + "xplay");

    std::vector<double> paints;
    for (int frame = 0; frame < 50; ++frame) {
        // Time moves before the timer starts, so work done by clock callbacks stays out of the
        // figure; 50 steps of 40 ms span the 2000 ms fade.
        clock.advance(40);
        QElapsedTimer t;
        t.start();
        // repaint() paints before it returns, where update() would only queue the paint and leave
        // nothing to time.
        window.videoArea()->repaint();
        paints.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("velmora_surface_xfade_paint_median_ms %.3f\n", quantile(paints, 0.5));
    std::printf("velmora_surface_xfade_paint_p99_ms %.3f\n", quantile(paints, 0.99));
    return 0;
}
