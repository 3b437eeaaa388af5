#include "velmora/tformvelmora.h"

#include "common/inifile.h"
#include "common/writelog.h"
#include "velmora/tsettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

TFormVelmora::TFormVelmora(const QString& settingsPath, MediaDisplay* media, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("TFormVelmora"));
    player_ = new VelmoraPlayer(settingsPath, media, this, this);

    videoArea_ = new QWidget(this);
    videoArea_->setAutoFillBackground(true);
    QPalette black = videoArea_->palette();
    black.setColor(QPalette::Window, Qt::black);
    videoArea_->setPalette(black);
    card_ = new QLabel(videoArea_);
    card_->setWordWrap(true);
    card_->setAlignment(Qt::AlignCenter);
    card_->hide();
    auto* layout = new QVBoxLayout(videoArea_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    setCentralWidget(videoArea_);

    buildToolBar();
    buildMenu();
    statusBar();
    connect(player_, &VelmoraPlayer::statusText, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(player_, &VelmoraPlayer::brightAdjustChanged, brightBar_, &QSlider::setValue);

    player_->start();
    const VelmoraSettings& s = player_->settings();
    setWindowTitle(s.Name);
    setGeometry(s.Bounds);
    brightBar_->setValue(s.BrightAdjust);
    QFont font(QStringLiteral("Arial"), s.FontSize, QFont::Bold);
    card_->setFont(font);
    player_->setPictureSize(s.pictureSize());

    settingsWindow_ = new TSettings(*player_, this);
    cameraAction_->setEnabled(!player_->media().VideoInputs().isEmpty());
    applyScreenCount();
}

TFormVelmora::~TFormVelmora() {
    const bool normal = windowState() == Qt::WindowNoState && !toolBar_->isHidden();
    player_->destroy(normal, geometry(), brightBar_->value());
}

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

void TFormVelmora::applyScreenCount() {
    const qsizetype screens = QGuiApplication::screens().size();
    const bool same = player_->settings().SameSize;
    action("Full on Monitor #2")->setEnabled(screens > 1);
    action("Full on Monitor #3")->setEnabled(screens >= 3);
    action("Restore last on #2")->setEnabled(same && screens > 1);
    action("Restore last on #3")->setEnabled(same && screens > 2);
}

void TFormVelmora::setTitleBarVisible(bool visible) {
    const bool shown = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !visible);
    if (shown) show();
}

void TFormVelmora::setControlsVisible(bool visible) {
    statusBar()->setVisible(visible);
    toolBar_->setVisible(visible);
}

void TFormVelmora::ToggleControls() {
    const bool show = !toolBar_->isVisible();
    setControlsVisible(show);
    setTitleBarVisible(show);
}

void TFormVelmora::hideControlsMenu() {
    const int height = this->height();
    ToggleControls();
    if (!toolBar_->isVisible()) {
        resize(width(), height);
        if (player_->settings().SameSize) {
            player_->settings().SaveBounds = geometry();
            IniFile ini(player_->settingsPath());
            player_->settings().writeSaveBounds(ini);
        }
    }
}

void TFormVelmora::CloseWindow() {
    // The command finishes first; then the window closes and the program ends.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TFormVelmora::ToggleFullScreen() {
    if (windowState() & Qt::WindowMaximized) {
        setControlsVisible(true);
        setTitleBarVisible(true);
        showNormal();
    } else {
        showMaximized();
    }
}

void TFormVelmora::RestoreWindow() {
    showNormal();
    setControlsVisible(true);
    setTitleBarVisible(true);
    setGeometry(10, 10, 483, 370);
}

void TFormVelmora::fullOnMonitor(int index) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (index >= screens.size()) return;
    for (int i = 0; i < screens.size() && i < 3; ++i)
        LogAt(1, QStringLiteral("%1= %2").arg(i + 1).arg(screens[i]->geometry().left()));
    move(screens[index]->geometry().left(), y());
    setControlsVisible(false);
    setTitleBarVisible(false);
    showMaximized();
}

void TFormVelmora::restoreLastOnMonitor(int index) {
    if (index >= QGuiApplication::screens().size()) return;
    setGeometry(player_->settings().SaveBounds);
    setControlsVisible(false);
    setTitleBarVisible(false);
}

void TFormVelmora::ShowStatus(const QString& text) {
    if (statusBar()->isVisible()) statusBar()->showMessage(text);
}

void TFormVelmora::SetConnectEnabled(bool enabled) {
    if (connectAction_) connectAction_->setEnabled(enabled);
}

void TFormVelmora::closeEvent(QCloseEvent* event) {
    if (!closed_) player_->closeQuery();
    closed_ = true;
    event->accept();
}
