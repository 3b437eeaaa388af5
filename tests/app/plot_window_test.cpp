// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform plot window offscreen, on an engine whose null card the test
// pulls: real mouse events on the plot, the buttons clicked, the picture and
// the rendered sound read back.
#include "audio/heldmixthread.h"
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "support/testdir.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tfileplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

constexpr int W = Tfileplot::PlotWidth;
constexpr int Half = Tfileplot::PlotHeight / 2;

bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QTest::qWait(10);
    return done();
}

// The editor's fields as plain values.
struct FakeEditor : PlotEditor {
    struct Fields {
        QString file, start = "0", stop = "0";
        bool loop = false;
        int changes = 0;
    };
    explicit FakeEditor(Fields* f) : f_(f) {}
    QString soundFile() const override { return f_->file; }
    QString startTime() const override { return f_->start; }
    QString stopTime() const override { return f_->stop; }
    bool loop() const override { return f_->loop; }
    void setStartTime(const QString& s) override { f_->start = s; }
    void setStopTime(const QString& s) override { f_->stop = s; }
    void setLoop(bool on) override { f_->loop = on; }
    void markPlotChanged() override { ++f_->changes; }
    Fields* f_;
};

struct PlotWindow : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    Tfileplot* plot = nullptr;
    FakeEditor::Fields fields;

    PlotWindow() {
        auto b = std::make_unique<audio::NullBackend>(std::vector<int>{2});
        backend = b.get();
        engine = std::make_unique<audio::AudioEngine>(std::move(b));
        EXPECT_TRUE(engine->init(1));
        plot = new Tfileplot(owner.get(), [this] { return engine.get(); });
    }
    ~PlotWindow() override {
        owner.reset(); // the plot first, then the engine
        engine.reset();
    }
    void open(const QString& file) {
        fields.file = file;
        plot->showFor(std::make_unique<FakeEditor>(&fields));
        ASSERT_TRUE(plot->isVisible());
        ASSERT_TRUE(waitUntil([&] { return plot->showing() && plot->scan().done(); }));
        QTest::qWait(60); // a redraw or two
    }
    QPushButton* button(const char* name) { return plot->findChild<QPushButton*>(name); }
    std::vector<float> render(int frames) { return backend->device(0)->render(frames); }
    // Lime pixels of column x above the middle line and below it.
    std::pair<int, int> limeHeights(int x) {
        const QImage& p = plot->picture();
        int up = 0, down = 0;
        for (int y = 0; y < p.height(); ++y)
            if (p.pixel(x, y) == qRgb(0, 255, 0)) ++(y <= Half ? up : down);
        return {up, down};
    }
};

} // namespace

TEST_F(PlotWindow, ShortFileUsesTwentyMillisecondsPerColumnAndFillsOnlyTheLeft) {
    open(writeConstWav(dir, "short.wav", 3 * 44100, 0.5f)); // 150 columns of 0.02 s
    EXPECT_EQ(plot->framesPerColumn(), 882);
    EXPECT_EQ(limeHeights(100), std::make_pair(50, 50)); // half of 100 pixels
    EXPECT_EQ(limeHeights(149), std::make_pair(50, 50));
    EXPECT_EQ(limeHeights(151), std::make_pair(0, 0));
    EXPECT_EQ(limeHeights(300), std::make_pair(0, 0));
    // The end marker (yellow) stands at the end of the file, column 150.
    EXPECT_EQ(plot->picture().pixel(150, 150), qRgb(255, 255, 0));
    // A click right of the waveform puts the start at the end of the file.
    QTest::mouseClick(plot->paintBox(), Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_EQ(plot->plotStart(), 3 * 44100);
}

TEST_F(PlotWindow, PeaksDrawnMatchFfmpegsDecodeWithinOnePixelAndTheFilePlays) {
    // Music-like: a gliding tone under a swelling and falling envelope.
    const QString wav = dir.path("music.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "aevalsrc=0.9*abs(sin(PI*t/3))*sin(2*PI*(220+20*t)*t)|"
                        "0.6*abs(sin(PI*t/5))*sin(2*PI*330*t):s=44100:d=12",
                        wav}));
    struct Case {
        const char* name;
        QStringList codec;
    };
    const Case cases[] = {{"music.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
                          {"music.m4a", {"-c:a", "aac"}},
                          {"alac.m4a", {"-c:a", "alac"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.path(c.name);
        ASSERT_TRUE(ffmpeg(QStringList{"-i", wav} + c.codec + QStringList{file}));
        fields.start = "0";
        open(file);
        // The column width follows the file's length as the engine has it.
        long long fpc = plot->framesPerColumn();
        EXPECT_EQ(fpc, 12 * 44100 / W);
        const std::vector<uint32_t> peaks = ffmpegPeaks(dir, file, 44100, W, &fpc);
        ASSERT_EQ(peaks.size(), size_t(W));
        // Columns clear of the markers and their times.
        for (int x = 64; x < W - 40; ++x) {
            const auto [up, down] = limeHeights(x);
            EXPECT_NEAR(up, std::lround((peaks[size_t(x)] & 0xFFFF) / 32768.0 * Half), 1) << x;
            EXPECT_NEAR(down, std::lround((peaks[size_t(x)] >> 16) / 32768.0 * Half), 1) << x;
        }
        // Test plays it from the start marker.
        QTest::mouseClick(plot->paintBox(), Qt::LeftButton, {}, QPoint(W / 2, 100));
        QTest::mouseClick(button("btnTest"), Qt::LeftButton);
        const std::vector<float> sound = render(44100 / 2);
        EXPECT_GT(rmsDb(sound, 2, 0, 0, sound.size() / 2), -30.0);
        EXPECT_GE(engine->position(plot->stream()), plot->plotStart() + 44100 / 2 - 2048);
        plot->close();
        EXPECT_EQ(plot->stream(), 0u);
    }
}

TEST_F(PlotWindow, MouseAndNudgesSetTheMarkersWithinTheFile) {
    fields.start = "1.00";
    fields.stop = "4.00";
    open(writeConstWav(dir, "ten.wav", 10 * 44100, 0.25f));
    const int64_t fpc = plot->framesPerColumn();
    EXPECT_EQ(fpc, 10 * 44100 / W);
    EXPECT_EQ(plot->plotStart(), 44100);
    EXPECT_EQ(plot->plotEnd(), 4 * 44100);

    // Left button: the start, dragged; the editor's start follows.
    QWidget* box = plot->paintBox();
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(box, QPoint(120, 60));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(120, 60));
    QTest::mouseMove(box, QPoint(200, 60)); // no button: nothing moves
    EXPECT_EQ(plot->plotStart(), 120 * fpc);
    EXPECT_EQ(fields.start, plot->timeText(120 * fpc));
    EXPECT_EQ(plot->pointerLabel()->text(), plot->timeText(200 * fpc) + " s");
    // Right button: the end.
    QTest::mousePress(box, Qt::RightButton, {}, QPoint(300, 50));
    QTest::mouseMove(box, QPoint(310, 60));
    QTest::mouseRelease(box, Qt::RightButton, {}, QPoint(310, 60));
    EXPECT_EQ(plot->plotEnd(), 310 * fpc);
    EXPECT_EQ(fields.stop, plot->timeText(310 * fpc));
    QTest::qWait(60);
    EXPECT_EQ(plot->picture().pixel(120, 150), qRgb(0, 255, 255)); // aqua start
    EXPECT_EQ(plot->picture().pixel(310, 150), qRgb(255, 255, 0)); // yellow end

    // Nudges: one column each; the start stops at 0, the end at the file's end.
    QTest::mouseClick(button("startForward"), Qt::LeftButton);
    EXPECT_EQ(plot->plotStart(), 121 * fpc);
    EXPECT_EQ(fields.start, plot->timeText(120 * fpc)); // written on Close
    for (int i = 0; i < 130; ++i)
        QTest::mouseClick(button("startBack"), Qt::LeftButton);
    EXPECT_EQ(plot->plotStart(), 0);
    QTest::mouseClick(button("endBack"), Qt::LeftButton);
    EXPECT_EQ(plot->plotEnd(), 309 * fpc);
    for (int i = 0; i < 200; ++i)
        QTest::mouseClick(button("endForward"), Qt::LeftButton);
    EXPECT_EQ(plot->plotEnd(), 10 * 44100);
    EXPECT_EQ(fields.stop, "10.00");
    EXPECT_GT(fields.changes, 0);
    // At the end of the file the end's line is on the last column and its
    // time, with no room on the right, stands whole on its left.
    plot->redraw();
    const QImage& end = plot->picture();
    EXPECT_EQ(end.pixel(W - 1, 150), qRgb(255, 255, 0));
    int label = 0;
    for (int y = 24; y < 40; ++y)
        for (int x = W - 60; x < W - 2; ++x)
            label += end.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_GT(label, 20) << "the end's time left of its line";

    // Close writes both times and the loop.
    plot->loopBox()->setChecked(true);
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    EXPECT_FALSE(plot->isVisible());
    EXPECT_EQ(fields.start, "0.00");
    EXPECT_EQ(fields.stop, "10.00");
    EXPECT_TRUE(fields.loop);
    EXPECT_EQ(plot->framesPerColumn(), 0);
}

TEST_F(PlotWindow, TestRepeatsFromTheStartMarkerAtTheEndMarkerWithLoop) {
    // Every sample tells its frame: the rendered sound shows where play went.
    fields.start = "1.00";
    fields.stop = "1.20";
    fields.loop = true;
    open(writeIndexWav(dir, "index.wav", 3 * 44100));
    QTest::mouseClick(button("btnTest"), Qt::LeftButton);
    const std::vector<float> looped = render(44100); // five rounds of 0.2 s
    std::vector<long long> played;
    for (size_t i = 0; i < looped.size(); i += 2)
        played.push_back(FrameOf(looped[i]));
    ASSERT_EQ(played.front(), 44100);
    int rounds = 0;
    for (size_t i = 1; i < played.size(); ++i) {
        if (played[i] == played[i - 1] + 1) continue;
        ++rounds;
        EXPECT_EQ(played[i - 1], 44100 + 8820 - 1) << "the end marker is the last frame";
        EXPECT_EQ(played[i], 44100) << "back at the start marker";
    }
    EXPECT_GE(rounds, 4);

    // Without Loop, play stops at the end marker; Test starts it again.
    plot->loopBox()->setChecked(false);
    QTest::mouseClick(button("btnTest"), Qt::LeftButton);
    const std::vector<float> once = render(44100 / 2);
    EXPECT_EQ(FrameOf(once[0]), 44100);
    EXPECT_EQ(FrameOf(once[2 * 8819]), 44100 + 8819);
    EXPECT_EQ(once[2 * 8820], 0.0f);
    EXPECT_EQ(once[2 * 20000], 0.0f);
    QTest::mouseClick(button("btnTest"), Qt::LeftButton);
    EXPECT_EQ(FrameOf(render(16)[0]), 44100);
    QTest::mouseClick(button("btnStop"), Qt::LeftButton);
    EXPECT_EQ(render(441)[2 * 440], 0.0f); // after the 5 ms ramp down

    // The end marker at the end of the file loops there too.
    QTest::mouseClick(button("endForward"), Qt::LeftButton);
    for (int i = 0; i < 500 && plot->plotEnd() < 3 * 44100; ++i)
        QTest::mouseClick(button("endForward"), Qt::LeftButton);
    ASSERT_EQ(plot->plotEnd(), 3 * 44100);
    plot->loopBox()->setChecked(true);
    QTest::mouseClick(button("startForward"), Qt::LeftButton); // 1 s and one column
    const int64_t start = plot->plotStart();
    QTest::mouseClick(button("btnTest"), Qt::LeftButton);
    const std::vector<float> atEnd = render(3 * 44100);
    const size_t wrap = size_t(3 * 44100 - start);
    EXPECT_EQ(FrameOf(atEnd[2 * (wrap - 1)]), 3 * 44100 - 1);
    EXPECT_EQ(FrameOf(atEnd[2 * wrap]), start);

    // Escape closes the window and lets the file go.
    QTest::keyClick(plot, Qt::Key_Escape);
    EXPECT_FALSE(plot->isVisible());
    EXPECT_EQ(plot->stream(), 0u);
}

// Zooming keeps the marker set last on its column; at one frame a column a
// click sets the marker on that very sample, Test plays from it, and the time
// written back names it. The wheel zooms about the frame under the pointer,
// with Shift it scrolls.
TEST_F(PlotWindow, ZoomAndScrollKeepTheMarkersExactToTheFrame) {
    open(writeIndexWav(dir, "index.wav", 10 * 44100));
    const int64_t whole = plot->framesPerColumn();
    ASSERT_EQ(whole, 10 * 44100 / W);
    QWidget* box = plot->paintBox();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(100, 100));
    const int64_t marker = 100 * whole;
    ASSERT_EQ(plot->plotStart(), marker);
    for (int step = 1; step <= plot->maxZoom(); ++step) {
        plot->zoomIn();
        SCOPED_TRACE(step);
        EXPECT_EQ(plot->framesPerColumn(), std::max<int64_t>(1, whole >> step));
        EXPECT_EQ(plot->viewStart() + 100 * plot->framesPerColumn(), marker);
        EXPECT_EQ(plot->picture().pixel(100, 150), qRgb(0, 255, 255)) << "the start's line";
    }
    ASSERT_EQ(plot->framesPerColumn(), 1);
    plot->zoomIn(); // no further
    EXPECT_EQ(plot->framesPerColumn(), 1);

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(137, 100));
    const int64_t exact = marker + 37;
    EXPECT_EQ(plot->plotStart(), exact);
    EXPECT_EQ(std::llround(fields.start.toDouble() * 44100), exact) << fields.start.toStdString();
    QTest::mouseClick(button("startForward"), Qt::LeftButton); // one frame at this zoom
    EXPECT_EQ(plot->plotStart(), exact + 1);
    QTest::mouseClick(button("btnTest"), Qt::LeftButton);
    EXPECT_EQ(FrameOf(render(16)[0]), exact + 1);
    QTest::mouseClick(button("btnStop"), Qt::LeftButton);

    // The wheel: out two notches about column 300, the frame there stays.
    const auto turn = [&](int x, QPoint angle, Qt::KeyboardModifiers mods = {}) {
        QWheelEvent e(QPointF(x, 100), QPointF(box->mapToGlobal(QPoint(x, 100))), QPoint(), angle,
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &e);
    };
    const int64_t under = plot->viewStart() + 300 * plot->framesPerColumn();
    turn(300, QPoint(0, -240));
    EXPECT_EQ(plot->zoom(), plot->maxZoom() - 2);
    EXPECT_EQ(plot->viewStart() + 300 * plot->framesPerColumn(), under);
    turn(300, QPoint(0, 60)); // half a notch: nothing yet
    EXPECT_EQ(plot->zoom(), plot->maxZoom() - 2);
    const int64_t before = plot->viewStart();
    turn(300, QPoint(0, -120), Qt::ShiftModifier); // scrolls on, an eighth of the view
    EXPECT_EQ(plot->viewStart(), before + W / 8 * plot->framesPerColumn());
    plot->scrollBy(-100 * 44100); // far before the start: stops there
    EXPECT_EQ(plot->viewStart(), 0);
    plot->scrollBy(100 * 44100);
    EXPECT_EQ(plot->viewStart() + W * plot->framesPerColumn(), 10 * 44100) << "the end in view";
    plot->showWhole();
    EXPECT_EQ(plot->zoom(), 0);
    EXPECT_EQ(plot->viewStart(), 0);
    EXPECT_EQ(plot->plotStart(), exact + 1) << "zooming moves no marker";
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    EXPECT_EQ(std::llround(fields.start.toDouble() * 44100), exact + 1);
}

TEST(PlotTimes, TimesNameTheirFrameWithTheFewestDecimals) {
    const struct {
        int64_t frames;
        int rate;
        const char* text;
    } cases[] = {
        {44100, 44100, "1.00"},      {441, 44100, "0.01"},          {22050, 44100, "0.50"},
        {4410, 44100, "0.10"},       {1, 44100, "0.00002"},         {92637, 44100, "2.10061"},
        {96001, 48000, "2.00002"},   {1, 192000, "0.000005"},       {0, 44100, "0.00"},
        {26460000, 44100, "600.00"}, {26460001, 44100, "600.00002"}};
    for (const auto& c : cases) {
        const QString text = Tfileplot::secondsText(c.frames, c.rate);
        EXPECT_EQ(text, c.text) << c.frames;
        EXPECT_EQ(std::llround(text.toDouble() * c.rate), c.frames) << c.frames;
    }
    // Blocks: a divisor of the column between 8 and 32 where there is one, at
    // most a million blocks for a long file.
    EXPECT_EQ(Tfileplot::blockFrames(3 * 44100, 882), 21);
    EXPECT_EQ(Tfileplot::blockFrames(10 * 44100, 926), 32);
    EXPECT_EQ(Tfileplot::blockFrames(3 * 3600 * 44100LL, 1000000), 455);
}

TEST_F(PlotWindow, AFileThatDoesNotPlaySaysSoAndClosingStopsTheScanAtOnce) {
    fields.file = dir.write("notes.mp3", "not a sound at all");
    plot->showFor(std::make_unique<FakeEditor>(&fields));
    ASSERT_TRUE(waitUntil([&] { return !plot->isVisible(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Can't play file");

    // Five minutes of MP3 (30 copies of 10 s without a tag make one stream),
    // closed while it is scanned.
    const QString part = dir.path("part.mp3");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-ac", "2", "-c:a",
                        "libmp3lame", "-write_xing", "0", part}));
    QFile in(part);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    fields.file = dir.write("long.mp3", in.readAll().repeated(30));
    plot->showFor(std::make_unique<FakeEditor>(&fields));
    ASSERT_TRUE(waitUntil([&] { return plot->showing(); }));
    plot->close();
    EXPECT_TRUE(plot->scan().done());
    EXPECT_EQ(plot->scan().peak(plot->scan().columns() - 1), 0u) << "stopped before the end";
}

// The editor's Start/Stop button opens the plot on the cue's file with the
// cue's times; what the plot sets comes back into the editor's boxes and
// counts as a change of the cue.
TEST_F(PlotWindow, TheEditorOpensThePlotAndTakesItsTimesBack) {
    const QString savedCwd = QDir::currentPath();
    {
        TTavrelForm form(dir.path("tavrel.ini"));
        auto* formPlot = new Tfileplot(&form, [this] { return engine.get(); });
        auto* editor = new Tcuefileform(&form);
        editor->fileBox()->setText(writeConstWav(dir, "cue.wav", 5 * 44100, 0.5f));
        editor->startTimeBox()->setText("1.5");
        editor->stopTimeBox()->setText("0");
        QTest::mouseClick(editor->startStopButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return formPlot->showing(); }));
        EXPECT_EQ(formPlot->plotStart(), int64_t(1.5 * 44100));
        EXPECT_EQ(formPlot->plotEnd(), 5 * 44100); // no stop time: the end
        QTest::mouseClick(formPlot->paintBox(), Qt::RightButton, {}, QPoint(238, 100));
        const QString end = formPlot->timeText(238 * formPlot->framesPerColumn());
        EXPECT_EQ(editor->stopTimeBox()->text(), end);
        formPlot->loopBox()->setChecked(true);
        QTest::mouseClick(formPlot->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        EXPECT_EQ(editor->startTimeBox()->text(), "1.50");
        EXPECT_EQ(editor->stopTimeBox()->text(), end);
        EXPECT_TRUE(editor->loopBox()->isChecked());
        EXPECT_TRUE(editor->plotChanged());
        // Leaving the editor asks about the change the plot made.
        dialogs.answers.push_back(No);
        editor->btnExitClick();
        EXPECT_TRUE(dialogs.titles().contains("Unsaved Changes"));
    }
    QDir::setCurrent(savedCwd);
}

// The plot's end marker calls back into the window from the mix thread, so
// the window may go only once the mix thread is past the period it is in.
TEST_F(PlotWindow, DeletingThePlotWaitsUntilTheMixThreadHasLetItGo) {
    fields.start = "0.00";
    fields.stop = "0.10";
    fields.loop = true;
    open(writeIndexWav(dir, "index.wav", 44100));
    QTest::mouseClick(button("btnTest"), Qt::LeftButton);
    HeldMixThread mixThread(*engine, *backend->device(0), plot->stream());
    ASSERT_TRUE(mixThread.attached());
    ASSERT_TRUE(mixThread.hold());
    mixThread.letGoAfter(300);
    delete plot;
    plot = nullptr;
    EXPECT_FALSE(mixThread.held()) << "the window went while the mix thread could still call it";
}
