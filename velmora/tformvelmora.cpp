// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/tformvelmora.h"

#include "common/inifile.h"
#include "common/writelog.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/tsettings.h"
#include "velmora/videosurface.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

// Builds the main window around the player core and ties its controls to it. Both public
// constructors end in the private one, which creates the core, then the video surface, the tool
// bar and the menu, and only then connects signals and starts the core. Buttons and menu items
// call the core directly; the core answers through its signals and the PlayerWindow overrides. On
// closing, closeEvent() runs the core's closeQuery() once, and the destructor hands over the final
// geometry and brightness.
TFormVelmora::TFormVelmora(const QString& settingsPath, MediaDisplay* media, QWidget* parent)
    : TFormVelmora(settingsPath, media, nullptr, parent) {}

// The one display serves twice: as the core's media layer and as what the video surface paints.
TFormVelmora::TFormVelmora(const QString& settingsPath, VideoMediaDisplay& display, QWidget* parent)
    : TFormVelmora(settingsPath, &display, &display, parent) {}

TFormVelmora::TFormVelmora(const QString& settingsPath, MediaDisplay* media,
                           VideoMediaDisplay* display, QWidget* parent)
    : QMainWindow(parent), display_(display) {
    setObjectName(QStringLiteral("TFormVelmora"));
    // Replacing this function later does not refresh the menu by itself; updateMonitorMenu() must
    // be called again.
    screenGeometries = [] {
        QList<QRect> bounds;
        for (const QScreen* screen : QGuiApplication::screens())
            bounds << screen->geometry();
        return bounds;
    };
    // Must come before buildToolBar() and buildMenu(), whose handlers bind to *player_.
    player_ = new VelmoraPlayer(settingsPath, media, this, this);

    videoArea_ = new VideoSurface(display_, this);
    videoArea_->setFocusPolicy(Qt::ClickFocus);
    connect(videoArea_, &VideoSurface::doubleClicked, this, &TFormVelmora::Makefull);
    setCentralWidget(videoArea_);

    buildToolBar();
    buildMenu();
    statusBar();
    connect(player_, &VelmoraPlayer::statusText, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(player_, &VelmoraPlayer::brightAdjustChanged, brightBar_, &QSlider::setValue);
    connectDisplay();

    // The signals are connected by now, so whatever start() emits already reaches the status bar
    // and the brightness slider.
    player_->start();
    const VelmoraSettings& s = player_->settings();
    setWindowTitle(s.Name);
    setGeometry(s.Bounds);
    // The window is not visible yet, so the slider's handler only updates its tooltip and does not
    // report the value to the player.
    brightBar_->setValue(s.BrightAdjust);
    videoArea_->setCardFont(QFont(QStringLiteral("Arial"), s.FontSize, QFont::Bold));
    player_->setPictureSize(s.pictureSize());

    settingsWindow_ = new TSettings(*player_, this);
    cameraAction_->setEnabled(!player_->media().VideoInputs().isEmpty());
    // Needs both the finished menu and screenGeometries, since it finds the items by their text.
    updateMonitorMenu();
}

TFormVelmora::~TFormVelmora() {
    // isHidden() tells whether the tool bar itself was hidden; isVisible() would also be false
    // just because the window is already closed.
    const bool normal = windowState() == Qt::WindowNoState && !toolBar_->isHidden();
    player_->destroy(normal, geometry(), brightBar_->value());
}

// An action's tooltip defaults to its text without the mnemonic, so "Exit" finds the menu item
// "&Exit" and "Back" finds the button "Bck". Without a match the result is nullptr.
QAction* TFormVelmora::action(const QString& text) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->text() == text || a->toolTip() == text) return a;
    return nullptr;
}

void TFormVelmora::buildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setMovable(false);
    addToolBar(Qt::BottomToolBarArea, toolBar_);
    VelmoraPlayer& p = *player_;
    auto button = [&](const QString& text, const QString& hint, auto slot) {
        QAction* a = toolBar_->addAction(text);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    button("Play", "Play", [&p] { p.PlayButton(); });
    button("Pause", "Pause", [&p] { p.PauseButton(); });
    button("Stop", "Stop", [&p] { p.StopButton(); });
    button("Bck", "Back", [this, &p] {
        p.BackButton();
        // Read after the step, so the field shows the position and active player as BackButton()
        // left them.
        timeField_->setText(QString::number(p.state().Positions[p.state().ActivePlayer]));
    });
    button(">", "Forward", [this, &p] {
        p.ForwardButton();
        timeField_->setText(QString::number(p.state().Positions[p.state().ActivePlayer]));
    });
    timeField_ = new QLineEdit(toolBar_);
    timeField_->setMaximumWidth(70);
    toolBar_->addWidget(timeField_);
    button("Go", "Go to this time", [this, &p] { p.GoToTime(timeField_->text()); });
    QAction* loop = button("Loop", "Loop", [&p] { p.LoopButton(); });
    loop->setCheckable(true);
    cameraAction_ = button("Cam", "Test Video Camera", [&p] { p.CameraButton(); });
    button("Fade", "Fade", [&p] { p.FadeButton(); });
    connectAction_ = button("Net", "Connect to Network", [&p] { p.WConnect(); });
    // settingsWindow_ is still null here; the handler reads it at the click, when the constructor
    // has long set it.
    button("Set", "Settings", [this] { settingsWindow_->show(); });
    button("Full", "Full screen", [this] { ToggleFullScreen(); });

    auto slider = [&](int lo, int hi, const QString& hint) {
        auto* s = new QSlider(Qt::Horizontal, toolBar_);
        s->setRange(lo, hi);
        s->setToolTip(hint);
        s->setMaximumWidth(90);
        toolBar_->addWidget(s);
        return s;
    };
    soundBar_ = slider(0, 100, QStringLiteral("Sound level"));
    fadeBar_ = slider(0, 100, QStringLiteral("Fade level"));
    brightBar_ = slider(-100, 100, QStringLiteral("0.00"));
    connect(brightBar_, &QSlider::valueChanged, this, [this](int v) {
        brightBar_->setToolTip(QString::number(v / 10.0, 'f', 2));
        // Values set while the window is hidden, as in the constructor, move the slider without
        // reaching the player. The tooltip shows tenths: 25 reads "2.50".
        if (isVisible()) player_->setBrightAdjust(v);
    });
}

void TFormVelmora::buildMenu() {
    popup_ = new QMenu(this);
    VelmoraPlayer& p = *player_;
    popup_->addAction("&Play", this, [&p] { p.PlayButton(); });
    popup_->addAction("P&ause", this, [&p] { p.PauseButton(); });
    popup_->addAction("&Stop", this, [&p] { p.StopButton(); });
    popup_->addSeparator();
    popup_->addAction("&FullScreen", this, [this] { ToggleFullScreen(); });
    popup_->addAction("&Hide Controls", this, [this] { hideControlsMenu(); });
    // updateMonitorMenu() looks these items up by this exact text, so both places must change
    // together. The argument counts screens from 0.
    popup_->addAction("Full on Monitor #2", this, [this] { fullOnMonitor(1); });
    popup_->addAction("Full on Monitor #3", this, [this] { fullOnMonitor(2); });
    popup_->addAction("Restore last on #2", this, [this] { restoreLastOnMonitor(1); });
    popup_->addAction("Restore last on #3", this, [this] { restoreLastOnMonitor(2); });
    popup_->addSeparator();
    popup_->addAction("&Exit", this, [this] { close(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(mapToGlobal(at)); });
}

void TFormVelmora::CloseWindow() {
    // The command finishes first; then the window closes and the program ends.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TFormVelmora::ShowStatus(const QString& text) {
    // Text that arrives while the bar is hidden is dropped, not kept for later.
    if (statusBar()->isVisible()) statusBar()->showMessage(text);
}

void TFormVelmora::SetConnectEnabled(bool enabled) {
    // The core exists before the tool bar does, so a call in between finds no button and is
    // ignored.
    if (connectAction_) connectAction_->setEnabled(enabled);
}

void TFormVelmora::closeEvent(QCloseEvent* event) {
    // A window can get more than one close event; closed_ keeps closeQuery() from running again.
    if (!closed_) player_->closeQuery();
    closed_ = true;
    event->accept();
}
