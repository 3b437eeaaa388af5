// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/peaklevels.h"
#include "tavrel/audio/peakscan.h"

#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QWheelEvent;
namespace audio {
class AudioEngine;
}

// What the plot reads from the cue editor and writes back: the cue's sound
// file, its start and stop times (seconds as the editor shows them), the
// loop box and the editor's mark that the plot changed the cue.
class PlotEditor {
public:
    virtual ~PlotEditor() = default;
    virtual QString soundFile() const = 0;
    virtual QString startTime() const = 0;
    virtual QString stopTime() const = 0;
    virtual bool loop() const = 0;
    virtual void setStartTime(const QString& seconds) = 0;
    virtual void setStopTime(const QString& seconds) = 0;
    virtual void setLoop(bool on) = 0;
    virtual void markPlotChanged() = 0;
};

// The waveform plot: the file's peaks in 476 columns, the start (aqua), end
// (yellow) and play position (white) markers with their times, set with the
// mouse (left button the start, right the end, dragging) or nudged one column
// at a time; Test plays from the start marker to the end marker, again and
// again with Loop. Close writes the times back into the editor.
//
// Zoom: the whole file at first; each step halves the frames of a column,
// down to one frame a column. The wheel zooms about the frame under the
// pointer, "+" and "-" about the marker set last (the middle of the view
// when it is out of sight), "0" shows the whole file again; Shift + wheel,
// the arrow keys (an eighth of the view), Page Up / Page Down (a whole view)
// and Home / End scroll.
//
// Positions are frames at the engine's mix rate, and markers keep their
// frames at every zoom: a marker set at one frame a column stands on that
// sample, and the times written back name it exactly (timeText). Column x
// shows the frames from viewStart() + x * framesPerColumn() on;
// framesPerColumn() is 0 while no file is shown, which stops drawing.
// The file is opened on a worker thread, so a long file does not hold the
// window; its times and the waveform appear once it is open.
// The peaks come from a PeakScan of blocks of a few frames on worker
// threads; once it is done they are kept in PeakLevels, so a column at any
// zoom is a few look-ups. Every 20 ms the window draws into an off-screen
// image.
class Tfileplot : public QWidget {
    Q_OBJECT
public:
    using EngineFn = std::function<audio::AudioEngine*()>;
    static constexpr int PlotWidth = 476;
    static constexpr int PlotHeight = 201;

    Tfileplot(QWidget* owner, EngineFn engine);
    ~Tfileplot() override;

    // Shows the plot of the editor's cue; the file is loaded as it shows.
    void showFor(std::unique_ptr<PlotEditor> editor);

    // The operator's actions.
    void btnTestClick();
    void btnStopClick();
    void startBack();    // Start "<"
    void startForward(); // Start ">"
    void endBack();      // End "<"
    void endForward();   // End ">"
    void btnCloseClick();

    int64_t plotStart() const { return plotStart_; }
    int64_t plotEnd() const { return plotEnd_; }
    int64_t framesPerColumn() const { return framesPerColumn_; }
    int64_t viewStart() const { return viewStart_; }
    int zoom() const { return zoom_; }
    int maxZoom() const;
    // Zooms `steps` in (negative: out) keeping `frame` at column `x`.
    void zoomAt(int steps, int64_t frame, int x);
    // One step in or out about the marker set last (else the middle).
    void zoomIn();
    void zoomOut();
    void showWhole();
    void scrollBy(int64_t frames);
    // Draws the picture now (the timer does every 20 ms).
    void redraw();
    // A file is open and shown (the markers can be set).
    bool showing() const { return source_ != 0 && framesPerColumn_ > 0; }
    int64_t fileLength() const { return length_; }
    audio::Handle stream() const { return source_; }
    const audio::PeakScan& scan() const { return *scan_; }
    const audio::PeakLevels& levels() const { return levels_; }
    // The picture as last drawn.
    const QImage& picture() const { return picture_; }
    QWidget* paintBox() const { return box_; }
    QLabel* pointerLabel() const { return pointer_; }
    QCheckBox* loopBox() const { return loop_; }
    // Seconds as the window shows and writes them: "%4.2f" where that reads
    // back to the same frame, else as many decimals as it takes (up to 6).
    QString timeText(int64_t frames) const;
    static QString secondsText(int64_t frames, int rate);
    // Frames per block of the scan for a file of `length` frames shown at
    // `columnFrames` a column: 8..32 frames that divide a column where there
    // is such a number, at most MaxBlocks blocks.
    static int64_t blockFrames(int64_t length, int64_t columnFrames);
    static constexpr int64_t MaxBlocks = int64_t(1) << 20;

signals:
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    class PaintBox;
    friend class PaintBox;
    void buildControls();
    void buildZoomKeys();
    bool load();
    void takeOpened();
    void finishLoad();
    void startScan();
    void cantPlay();
    uint32_t columnPeak(int x) const;
    void drawMarker(QPainter& p, int64_t position, const QColor& colour, int labelY);
    void setZoom(int zoom, int64_t frame, int x);
    void zoomAboutMarker(int steps);
    void setViewStart(int64_t frame);
    void keepInView(int64_t frame);
    void showView();
    void wheel(QWheelEvent* e);
    void setStart(int64_t frame);
    void setEnd(int64_t frame);
    void setEndSync();
    void releaseStream();
    int64_t frameAt(int x) const;
    void mousePressed(int x, Qt::MouseButton button);
    void mouseMoved(int x);
    void showPointerTime(int x);
    int64_t framesOf(const QString& seconds) const;
    void changed();
    static void endReached(audio::SyncContext& ctx);

    EngineFn engineFn_;
    audio::AudioEngine* engine_ = nullptr;
    std::unique_ptr<PlotEditor> editor_;
    std::unique_ptr<audio::PeakScan> scan_ = std::make_unique<audio::PeakScan>(PlotWidth);
    audio::PeakLevels levels_; // made once the scan is done
    int64_t blockFrames_ = 1;
    QImage picture_;
    QWidget* box_ = nullptr; // the PaintBox
    QTimer* timer_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QPushButton* btnStop_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QLabel* pointer_ = nullptr;

    // The file being opened on a worker thread (opening scans some files
    // whole); the redraw timer takes it over when it is ready.
    struct Opening;
    std::shared_ptr<Opening> opening_;
    std::thread opener_;
    std::string path_;
    audio::Handle source_ = 0, mixer_ = 0;
    audio::SyncHandle endSync_ = 0;
    int rate_ = audio::DefaultMixRate;
    int64_t length_ = 0;
    int64_t framesPerColumn_ = 0;
    int64_t wholeFramesPerColumn_ = 0; // the whole file in view
    int64_t viewStart_ = 0;
    int zoom_ = 0;
    int zoomTurn_ = 0, scrollTurn_ = 0; // the wheel's eighths of a degree not yet used
    int64_t plotStart_ = 0, plotEnd_ = 0;
    int dragMode_ = 0;   // 1 the start, 2 the end
    int lastMarker_ = 1; // the marker set last: 1 the start, 2 the end
    // Read by the end sync on the mix thread.
    std::atomic<int64_t> loopStart_{0};
    std::atomic<bool> looping_{false};
};
