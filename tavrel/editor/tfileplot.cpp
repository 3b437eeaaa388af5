// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/editor/tfileplot.h"

#include "common/dialogs.h"
#include "common/widgetdialogs.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/playback/channelsetup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <thread>

namespace {
// Gives the widget its object name and returns it with its own type, so a control can be made,
// named and kept in one expression.
template <typename W> W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

// The black box the waveform is drawn in; it shows the window's picture and
// hands the mouse to the window.
class Tfileplot::PaintBox : public QWidget {
public:
    explicit PaintBox(Tfileplot* plot) : plot_(plot) {
        setObjectName(QStringLiteral("PB"));
        // The box is one pixel per column of the picture, so the mouse handlers can pass a widget
        // x straight on as a column.
        setFixedSize(PlotWidth, PlotHeight);
        setToolTip(QStringLiteral("Left button for Start, Right for Stop"));
        // Without tracking, Qt reports moves only while a button is held, and the time under the
        // pointer would not follow a plain hover.
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The picture stays null until redraw() first runs with a file loaded.
        if (plot_->picture_.isNull())
            p.fillRect(rect(), Qt::black);
        else
            p.drawImage(0, 0, plot_->picture_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        plot_->mousePressed(int(e->position().x()), e->button());
    }
    void mouseMoveEvent(QMouseEvent* e) override { plot_->mouseMoved(int(e->position().x())); }
    // The release of either button ends the drag; moves after it only update the pointer time.
    void mouseReleaseEvent(QMouseEvent*) override { plot_->dragMode_ = 0; }
    void wheelEvent(QWheelEvent* e) override { plot_->wheel(e); }
    void leaveEvent(QEvent*) override { plot_->pointer_->clear(); }

private:
    Tfileplot* plot_;
};

// Builds the window but opens nothing: the engine is asked for at each load(), and the timer is
// started there too.
Tfileplot::Tfileplot(QWidget* owner, EngineFn engine)
    : QWidget(owner), engineFn_(std::move(engine)) {
    setObjectName(QStringLiteral("fileplot"));
    setWindowTitle(QStringLiteral("Plot"));
    // A dialog of the window that opens it: X11 window managers stack it
    // above that window (Qt marks only dialogs transient for their owner).
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    buildControls();
    buildZoomKeys();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    timer_ = new QTimer(this);
    timer_->setInterval(20);
    connect(timer_, &QTimer::timeout, this, &Tfileplot::redraw);
}

// Drawing and scanning stop first, then the stream goes, and the opener is joined last. The
// members the timer, the scan and the mix thread use must outlive them.
Tfileplot::~Tfileplot() {
    timer_->stop();
    scan_->abort();
    // Read before releaseStream(), which sets source_ to 0.
    const bool hadStream = engine_ && source_;
    releaseStream();
    // The end marker's callback gets this window; the mix thread may be in a
    // period that calls it until it takes the release.
    if (hadStream) engine_->waitForMixThreads();
    // Destroying a joinable std::thread ends the program. The join can block here until a file
    // still being opened is done.
    if (opener_.joinable()) opener_.join();
}

void Tfileplot::buildControls() {
    box_ = new PaintBox(this);
    btnTest_ = named(new QPushButton(QStringLiteral("&Test")), "btnTest");
    btnStop_ = named(new QPushButton(QStringLiteral("&Stop")), "btnStop");
    loop_ = named(new QCheckBox(QStringLiteral("Loop")), "Loop");
    auto* close = named(new QPushButton(QStringLiteral("&Close")), "btnClose");
    close->setToolTip(QStringLiteral("Save and Close"));
    auto nudges = [this](const char* title, const char* back, const char* forward,
                         void (Tfileplot::*onBack)(), void (Tfileplot::*onForward)()) {
        auto* g = new QGroupBox(QLatin1String(title));
        // A group box does not widen itself for its title, and the two narrow buttons alone could
        // leave it cut off.
        g->setMinimumWidth(g->fontMetrics().horizontalAdvance(g->title()) + 24);
        auto* h = new QHBoxLayout(g);
        auto* b = named(new QPushButton(QStringLiteral("<")), back);
        auto* f = named(new QPushButton(QStringLiteral(">")), forward);
        for (QPushButton* button : {b, f}) {
            button->setFixedWidth(32);
            // Holding the button repeats clicked(), so the marker moves one column at each repeat.
            button->setAutoRepeat(true);
            h->addWidget(button);
        }
        connect(b, &QPushButton::clicked, this, onBack);
        connect(f, &QPushButton::clicked, this, onForward);
        return g;
    };
    pointer_ = named(new QLabel, "pointerTime");
    pointer_->setMinimumWidth(60);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTest_);
    buttons->addWidget(loop_);
    buttons->addWidget(btnStop_);
    buttons->addStretch();
    buttons->addWidget(nudges("Set Start time", "startBack", "startForward", &Tfileplot::startBack,
                              &Tfileplot::startForward));
    buttons->addWidget(nudges("Set End time", "endBack", "endForward", &Tfileplot::endBack,
                              &Tfileplot::endForward));
    buttons->addStretch();
    buttons->addWidget(pointer_);
    buttons->addWidget(close);
    auto* v = new QVBoxLayout(this);
    v->addWidget(box_);
    v->addLayout(buttons);

    connect(btnTest_, &QPushButton::clicked, this, &Tfileplot::btnTestClick);
    connect(btnStop_, &QPushButton::clicked, this, &Tfileplot::btnStopClick);
    connect(close, &QPushButton::clicked, this, &Tfileplot::btnCloseClick);
    // looping_ is the copy of the box that the mix thread may read. The editor is only marked as
    // changed here; the box's value is written to it by btnCloseClick().
    connect(loop_, &QCheckBox::toggled, this, [this](bool on) {
        looping_.store(on);
        changed();
    });
}

// While the plot is visible the new editor is dropped and the current one stays. Otherwise show()
// leads to showEvent(), which loads the file named by editor_.
void Tfileplot::showFor(std::unique_ptr<PlotEditor> editor) {
    if (isVisible()) return;
    editor_ = std::move(editor);
    show();
}

// ---- Loading and closing ----

struct Tfileplot::Opening {
    // Guards decoder: the worker fills decoder and then sets done with release order, so the
    // window may touch decoder only after an acquire load reads true.
    std::atomic<bool> done{false};
    std::unique_ptr<audio::Decoder> decoder;
};

void Tfileplot::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QWidget* owner = parentWidget()) {
        const QWidget* over = owner->window();
        move(over->frameGeometry().center() - rect().center());
    }
    if (!load()) cantPlay();
}

void Tfileplot::cantPlay() {
    const DialogOwner asking(this); // also while the plot is still being shown
    ShowMessage(QStringLiteral("Plot"), QStringLiteral("Can't play file"), DialogKind::Error, Ok);
    // Put off to the event loop, so that the window closes after showEvent() or the timer's call
    // has returned.
    QTimer::singleShot(0, this, &QWidget::close);
}

// Starts opening the editor's file; the redraw timer finishes the loading.
bool Tfileplot::load() {
    // Must come before engine_ is replaced, since the old handles belong to the engine that made
    // them.
    releaseStream();
    opening_.reset();
    engine_ = engineFn_ ? engineFn_() : nullptr;
    if (!engine_ || !editor_) return false;
    path_ = editor_->soundFile().toStdString();
    rate_ = engine_->mixRate();
    length_ = plotStart_ = plotEnd_ = 0;
    auto job = std::make_shared<Opening>();
    opening_ = job;
    // Assigning to a std::thread that is still joinable ends the program. The wait is short unless
    // the earlier file is still being opened.
    if (opener_.joinable()) opener_.join(); // an earlier showing's
    // The worker holds copies and a share of the job but never the window, so closeEvent() can
    // drop opening_ while the open runs on.
    opener_ = std::thread([job, path = path_, rate = rate_] {
        audio::Error error = audio::Error::Ok;
        job->decoder = audio::openPlotFile(path, rate, &error);
        job->done.store(true, std::memory_order_release);
    });
    // Each tick runs redraw(), which calls takeOpened(). Returning true therefore means only that
    // the opening has begun, and a file that fails is reported later by finishLoad().
    timer_->start();
    return true;
}

// The file the worker has opened, once it is there.
void Tfileplot::takeOpened() {
    if (opening_ && opening_->done.load(std::memory_order_acquire)) finishLoad();
}

void Tfileplot::finishLoad() {
    // Moving the job out leaves opening_ null, so the next tick does not load it a second time.
    const std::shared_ptr<Opening> job = std::move(opening_);
    source_ = engine_->createSource(std::move(job->decoder));
    if (source_) mixer_ = engine_->createMixer(std::max(1, engine_->speakers()), 0);
    // mixer_ is still 0 from load() when no source could be made, so this test covers that failure
    // as well.
    if (!mixer_ || !engine_->addInput(mixer_, source_, audio::InputFreeWithMixer)) {
        releaseStream();
        timer_->stop();
        cantPlay();
        return;
    }
    engine_->update(mixer_);
    length_ = std::max<int64_t>(0, engine_->length(source_));
    wholeFramesPerColumn_ = audio::PeakScan::framesPerColumn(length_, PlotWidth, rate_);
    framesPerColumn_ = wholeFramesPerColumn_;
    zoom_ = 0;
    viewStart_ = 0;
    // Needs length_, wholeFramesPerColumn_ and rate_ set, as they fix the size and number of the
    // scan's blocks.
    startScan();

    // A start beyond the file is pulled back to its end: at 48000 frames a second "2.5" gives
    // 120000, which becomes 96000 in a file of two seconds.
    plotStart_ = std::clamp<int64_t>(framesOf(editor_->startTime()), 0, length_);
    plotEnd_ = framesOf(editor_->stopTime());
    // No stop time (0) plays to the end, as the cue does.
    if (plotEnd_ <= 0 || plotEnd_ > length_) plotEnd_ = length_;
    loopStart_.store(plotStart_);
    {
        // Setting the box would otherwise emit toggled() and mark the cue changed just by opening
        // the plot. With the signal held back, looping_ has to be set by hand below.
        const QSignalBlocker quiet(loop_);
        loop_->setChecked(editor_->loop());
    }
    looping_.store(loop_->isChecked());
    setEndSync();
}

void Tfileplot::btnCloseClick() {
    framesPerColumn_ = 0;
    timer_->stop();
    scan_->abort();
    // Written before close(), because closeEvent() sets source_ to 0. If the file is not open yet,
    // the markers are still the zeros from load(), and the editor's own times are left alone.
    if (editor_ && source_) {
        editor_->setStartTime(timeText(plotStart_));
        editor_->setStopTime(timeText(plotEnd_));
        editor_->setLoop(loop_->isChecked());
    }
    close();
}

void Tfileplot::closeEvent(QCloseEvent* e) {
    timer_->stop();
    opening_.reset(); // an open still running ends on its own
    framesPerColumn_ = 0;
    scan_->abort();
    releaseStream();
    scan_->clear();
    levels_.clear();
    dragMode_ = 0;
    QWidget::closeEvent(e);
    emit closed();
}

void Tfileplot::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Can be called at any time and more than once, as handles of 0 are skipped. A source is freed by
// itself only when there is no mixer to take it along.
void Tfileplot::releaseStream() {
    if (engine_ && mixer_) {
        engine_->stopChannel(mixer_);
        engine_->freeChannel(mixer_); // the source goes with it
    } else if (engine_ && source_) {
        engine_->freeChannel(source_);
    }
    source_ = mixer_ = 0;
    endSync_ = 0;
}

int64_t Tfileplot::framesOf(const QString& seconds) const {
    bool ok = false;
    const double s = seconds.trimmed().toDouble(&ok);
    // Empty text, text that is no number, infinity and values not above 0 all give frame 0.
    // Parsing follows the C locale, so "2,5" counts as no number. The cap of 1e7 seconds keeps the
    // product well within int64_t.
    if (!ok || !std::isfinite(s) || s <= 0) return 0;
    return int64_t(std::llround(std::min(s, 1e7) * rate_));
}

// ---- Markers ----

int64_t Tfileplot::frameAt(int x) const {
    // A click past the end of a short file puts the marker at the end.
    return std::min(viewStart_ + int64_t(std::clamp(x, 0, PlotWidth - 1)) * framesPerColumn_,
                    length_);
}

void Tfileplot::mousePressed(int x, Qt::MouseButton button) {
    if (!showing()) return;
    if (button == Qt::LeftButton) {
        setStart(frameAt(x));
        dragMode_ = 1;
    } else if (button == Qt::RightButton) {
        setEnd(frameAt(x));
        dragMode_ = 2;
    }
}

void Tfileplot::mouseMoved(int x) {
    // Comes before the showing() test so that the label is cleared when no file is shown.
    showPointerTime(x);
    if (!showing()) return;
    // During a drag the pointer can leave the box; frameAt() clamps x, so -20 acts as column 0.
    if (dragMode_ == 1) setStart(frameAt(x));
    if (dragMode_ == 2) setEnd(frameAt(x));
}

// The time under the pointer, beside the buttons.
void Tfileplot::showPointerTime(int x) {
    if (framesPerColumn_ == 0 || x < 0 || x >= PlotWidth) {
        pointer_->clear();
        return;
    }
    pointer_->setText(timeText(viewStart_ + int64_t(x) * framesPerColumn_) + QStringLiteral(" s"));
}

void Tfileplot::setStart(int64_t frame) {
    plotStart_ = frame;
    lastMarker_ = 1;
    // The mix thread reads this copy at the next loop, so moving the start during a test needs no
    // new sync.
    loopStart_.store(frame);
    if (editor_) editor_->setStartTime(timeText(frame));
    changed();
}

void Tfileplot::setEnd(int64_t frame) {
    plotEnd_ = frame;
    lastMarker_ = 2;
    if (editor_) editor_->setStopTime(timeText(frame));
    // The sync is bound to a fixed frame, so each move of the end marker has to replace it.
    setEndSync();
    changed();
}

void Tfileplot::setEndSync() {
    if (!engine_ || !source_) return;
    // The old sync goes first, or playback would still stop or loop at the former end.
    if (endSync_) engine_->removeSync(source_, endSync_);
    endSync_ = engine_->setSync(source_, audio::SyncType::Position, plotEnd_, nullptr, this, 0,
                                &Tfileplot::endReached);
}

// On the mix thread, at the end marker: back to the start marker with Loop
// (to the beginning when that fails), else stop.
void Tfileplot::endReached(audio::SyncContext& ctx) {
    // Only the two atomics may be read here; plotStart_ and the check box belong to the window's
    // thread. Relaxed order is enough because no other data depends on either value.
    auto* plot = static_cast<Tfileplot*>(ctx.user);
    if (!plot->looping_.load(std::memory_order_relaxed)) {
        ctx.stop();
        return;
    }
    if (!ctx.seek(plot->loopStart_.load(std::memory_order_relaxed))) ctx.seek(0);
}

void Tfileplot::changed() {
    if (editor_) editor_->markPlotChanged();
}

// ---- Buttons ----

void Tfileplot::btnTestClick() {
    if (!engine_ || !mixer_) return;
    // A failed position or play is of no consequence here.
    engine_->setPosition(source_, plotStart_);
    // The mixer is what plays, with the source as its input; that is why the position is set on
    // the source and play is called on the mixer.
    engine_->play(mixer_, false);
}

void Tfileplot::btnStopClick() {
    if (engine_ && mixer_) engine_->stopChannel(mixer_);
}

void Tfileplot::startBack() {
    if (!showing()) return;
    int64_t s = plotStart_ - framesPerColumn_;
    // With 1000 frames a column, a start of 500 would become -500 and goes to 0. A start of 9000
    // with the end at 5000 would become 8000, still past the end, and also goes to 0.
    if (s < 0 || s > plotEnd_) s = 0;
    plotStart_ = s;
    loopStart_.store(s);
    lastMarker_ = 1;
    keepInView(s);
    changed();
}

void Tfileplot::startForward() {
    if (!showing()) return;
    // Limited by the file's length, not by the end marker.
    plotStart_ = std::min(plotStart_ + framesPerColumn_, length_);
    loopStart_.store(plotStart_);
    lastMarker_ = 1;
    keepInView(plotStart_);
    changed();
}

void Tfileplot::endBack() {
    if (!showing()) return;
    // setEnd() also writes the editor's stop time and renews the sync, so no more than the
    // scrolling is left to do here.
    setEnd(std::max<int64_t>(plotEnd_ - framesPerColumn_, 0));
    keepInView(plotEnd_);
}

void Tfileplot::endForward() {
    if (!showing()) return;
    // The file's length as the cue shows it, in hundredths of a second.
    const int64_t fileEnd =
        engine_ && source_ ? engine_->secondsToFrames(fixfilelength(*engine_, source_)) : length_;
    // The smallest limit wins: from 479500 with 1000 frames a column the step gives 480500, but a
    // fileEnd of 480000 and a length_ of 480192 leave the marker at 480000.
    setEnd(std::min({plotEnd_ + framesPerColumn_, fileEnd, length_}));
    keepInView(plotEnd_);
}
