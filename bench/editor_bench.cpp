// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor and its waveform plot, offscreen on a null card. Prints:
//   editor_open_ms       the right button's edit command on a row of a sound
//                        cue (a ten-minute MP3) to the editor shown, filled
//                        and painted; median of 20 openings of 20 rows
//   plot_zoom_redraw_ms  the plot of that MP3, scanned, zoomed in 8 steps
//                        about its middle: each step's redraw and paint; the
//                        slowest step's median over 5 rounds
#include "bench/benchquick.h"
#include "benchstats.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tfileplot.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Taken from nanoseconds, so that a redraw shorter than a millisecond still gives a figure.
double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// False when ffmpeg fails or is not there. The path goes to the shell in single quotes and must
// not contain one.
bool makeMp3(const QString& file, int seconds) {
    // Music-like: a gliding tone and noise, 192 kb/s.
    const std::string make =
        "ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*(200+2*t)*t)+0.1*random(0)|"
        "0.3*sin(2*PI*330*t)+0.1*random(1):s=44100:d=" +
        std::to_string(seconds) + "' -c:a libmp3lame -b:a 192k '" + file.toStdString() + "'";
    return std::system(make.c_str()) == 0;
}

// The cue fields the plot works on, with no editor behind them: start and stop times are kept so
// the plot reads back what it set, while loop and change marks are dropped.
struct Fields : PlotEditor {
    QString file, start = "0", stop = "0";
    QString soundFile() const override { return file; }
    QString startTime() const override { return start; }
    QString stopTime() const override { return stop; }
    bool loop() const override { return false; }
    void setStartTime(const QString& s) override { start = s; }
    void setStopTime(const QString& s) override { stop = s; }
    void setLoop(bool) override {}
    void markPlotChanged() override {}
};

// Returns 0, or 1 with the reason on stderr for a scan or zoom that fails.
int plotZoom(const QString& mp3) {
    audio::AudioEngine engine(std::make_unique<audio::NullBackend>(std::vector<int>{2}));
    if (!engine.init(1)) return 1;
    QWidget owner;
    // The plot reaches the engine through a reference, so the engine is declared before `owner`
    // and outlives it.
    auto* plot = new Tfileplot(&owner, [&engine] { return &engine; });
    auto fields = std::make_unique<Fields>();
    fields->file = mp3;
    plot->showFor(std::move(fields));
    QElapsedTimer wait;
    wait.start();
    // Timing starts only once the plot is shown, its scan done and its levels there; otherwise the
    // redraws would compete with the scan.
    while (!(plot->showing() && plot->scan().done() && !plot->levels().empty())) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (wait.elapsed() > 120000) {
            std::fprintf(stderr, "editor_bench: the plot did not finish its scan\n");
            return 1;
        }
    }
    constexpr int Steps = 8;
    // One list per zoom step, one time per round in each, so that a median never mixes different
    // zoom depths.
    std::vector<std::vector<double>> steps(Steps);
    for (int round = 0; round < benchCount(5, 1); ++round) {
        // Back to the whole file, so every round goes through the same eight depths.
        plot->showWhole();
        for (int s = 0; s < Steps; ++s) {
            QElapsedTimer t;
            t.start();
            plot->zoomAt(1, plot->fileLength() / 2, Tfileplot::PlotWidth / 2);
            // Delivers the pending repaint now, inside the timed part, instead of at some later
            // turn of the event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            steps[size_t(s)].push_back(msSince(t));
        }
        // A step that left the zoom as it was would be timed as a cheap redraw, so the round
        // counts only if all eight took effect.
        if (plot->zoom() != Steps) {
            std::fprintf(stderr, "editor_bench: the plot did not zoom in 8 steps\n");
            return 1;
        }
    }
    double worst = 0;
    for (const auto& s : steps)
        worst = std::max(worst, median(s));
    std::printf("plot_zoom_redraw_ms %.2f\n", worst);
    plot->close();
    return 0;
}

int editorOpen(const QTemporaryDir& dir, const QString& mp3) {
    constexpr int Cues = 20;
    const QString path = dir.filePath("editor.cue");
    {
        // Kept in a block of its own, so that this CueFile is gone before the form opens the same
        // path.
        CueFile f;
        if (!f.open(path, true)) return 1;
        for (int i = 0; i < Cues; ++i) {
            CueRecord r = newCueRecord(Settings{});
            r.Description = "Cue " + QString::number(i + 1);
            r.File = mp3;
            f.write(i, r);
        }
    }
    AppServices services(std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256));
    TTavrelForm form(dir.filePath("tavrel.ini"), &services);
    auto* editor = new Tcuefileform(&form);
    form.resize(1280, 900);
    form.show();
    // The loop below then runs events until the first activation is over, which keeps start-up
    // work out of the first opening's time.
    form.openShow(path);
    while (form.firstActivation())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // The file box names the file relative to the show's folder.
    const QString shown = QFileInfo(mp3).fileName();
    std::vector<double> ms;
    for (int i = 0; i < benchCount(Cues, 2); ++i) {
        QElapsedTimer t;
        t.start();
        form.editRowAt(i % Cues, false);
        while (!editor->isVisible() || editor->fileBox()->text() != shown) {
            QApplication::processEvents();
            // Gives up after 20 s and says which condition was missing: the editor's visibility or
            // the text of its file box.
            if (t.elapsed() > 20000) {
                std::fprintf(stderr, "editor_bench: the editor did not open filled (%d, %s)\n",
                             int(editor->isVisible()), qPrintable(editor->fileBox()->text()));
                return 1;
            }
        }
        // The window counts as open only when painted, so the waiting repaint is carried out
        // before the clock is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ms.push_back(msSince(t));
        // Closed after the time is taken, so leaving is not counted, and without saving, so every
        // opening finds the show as it was written.
        editor->leaveWithoutSaving();
        QApplication::processEvents();
    }
    std::printf("editor_open_ms %.2f\n", median(ms));
    form.close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("ten.mp3");
    if (!makeMp3(mp3, benchCount(600, 10))) {
        std::fprintf(stderr, "editor_bench: ffmpeg could not make the MP3\n");
        return 1;
    }
    // A failed editorOpen skips the plot. The result, 0 or 1, is the exit status.
    const int failed = editorOpen(dir, mp3) || plotZoom(mp3);
    // Steps out of the temporary folder before `dir` removes it at the end of main, in case
    // opening the show made it the current one.
    QDir::setCurrent(QDir::tempPath());
    return failed;
}
