// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's placement: the video surface and its bars, full screen,
// the second and third monitor, hidden controls, "restore" and the keyboard
// nudging of the window.
#include "common/inifile.h"
#include "common/writelog.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/tformvelmora.h"
#include "velmora/videosurface.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>

namespace {

// Sets a bar from the program without running its "moved by hand" handler.
void SetQuietly(QSlider* bar, int value) {
    // Restores the previous state instead of plain false, so a block set by a caller stays in
    // force.
    const bool blocked = bar->blockSignals(true);
    bar->setValue(value);
    bar->blockSignals(blocked);
}

} // namespace

// The two directions must not feed each other: a level reported by the display is set quietly, so
// it is not sent back, while a bar moved by the user goes to the display. Without a display the
// bars just keep their starting values.
void TFormVelmora::connectDisplay() {
    SetQuietly(soundBar_, 0);
    SetQuietly(fadeBar_, 100);
    if (!display_) return;
    connect(display_, &VideoMediaDisplay::soundLevelChanged, this,
            [this](int level) { SetQuietly(soundBar_, level); });
    connect(display_, &VideoMediaDisplay::fadeLevelChanged, this,
            [this](int level) { SetQuietly(fadeBar_, level); });
    connect(soundBar_, &QSlider::valueChanged, display_, &VideoMediaDisplay::setSoundLevel);
    connect(fadeBar_, &QSlider::valueChanged, display_, &VideoMediaDisplay::setFadeLevel);
    connect(display_, &VideoMediaDisplay::positionShown, this, [this](qint64 tenths) {
        // With the controls hidden the time field keeps its last text.
        if (statusBar()->isVisible()) timeField_->setText(QString::number(tenths));
    });
}

// Lays every layer over the whole video area again (undoing "size").
void TFormVelmora::Setposition() {
    if (display_) display_->Setposition();
}

void TFormVelmora::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    Setposition();
}

void TFormVelmora::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Setposition();
}

void TFormVelmora::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    Setposition();
}

void TFormVelmora::setTitleBarVisible(bool visible) {
    // Changing a window flag makes Qt hide the window, so its visibility is noted first and the
    // window is shown again afterwards.
    const bool shown = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !visible);
    if (shown) show();
}

void TFormVelmora::setControlsVisible(bool visible) {
    statusBar()->setVisible(visible);
    toolBar_->setVisible(visible);
}

void TFormVelmora::ToggleControls() {
    // The tool bar alone decides the direction; status bar and title bar follow it.
    const bool show = !toolBar_->isVisible();
    setControlsVisible(show);
    setTitleBarVisible(show);
}

void TFormVelmora::hideControlsMenu() {
    // Taken before the bars and the title go, because hiding them can change the window's height;
    // resize() below then puts it back.
    const int height = this->height();
    ToggleControls();
    if (!toolBar_->isVisible()) {
        resize(width(), height);
        // These are the bounds that "Restore last" uses, and its menu items are enabled only with
        // SameSize.
        if (player_->settings().SameSize) writeSaveBounds();
    }
    Setposition();
}

void TFormVelmora::writeSaveBounds() {
    // The settings in memory are updated as well as the ini file, since restoreLastOnMonitor()
    // reads them from memory.
    player_->settings().SaveBounds = geometry();
    IniFile ini(player_->settingsPath());
    player_->settings().writeSaveBounds(ini);
}

void TFormVelmora::ToggleFullScreen() {
    // Unlike Makefull(), this way in only maximizes and leaves the controls as they are; the way
    // back always shows them.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        showNormal();
        setControlsVisible(true);
        setTitleBarVisible(true);
    } else {
        showMaximized();
    }
}

// Borderless full screen without controls, or back to the framed window.
void TFormVelmora::Makefull() {
    // A minimized window counts as not normal too, so it is brought back framed instead of going
    // full screen.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        setControlsVisible(false);
        // Done before showFullScreen(), because the flag change hides and shows the window again.
        setTitleBarVisible(false);
        showFullScreen();
    } else {
        showNormal();
        setControlsVisible(true);
        setTitleBarVisible(true);
    }
    // Lets pending move and resize events run first, so that the layers are laid over the area as
    // it is now.
    QCoreApplication::processEvents();
    Setposition();
}

void TFormVelmora::RestoreWindow() {
    showNormal();
    setControlsVisible(true);
    setTitleBarVisible(true);
    // Set after showNormal(), so that it applies to the normal window and not to a maximized or
    // full-screen one.
    setGeometry(10, 10, 483, 370);
    Setposition();
}

void TFormVelmora::updateMonitorMenu() {
    const qsizetype screens = screenGeometries().size();
    const bool same = player_->settings().SameSize;
    // With two screens and SameSize off, for example, only this item of the four is enabled.
    action("Full on Monitor #2")->setEnabled(screens > 1);
    action("Full on Monitor #3")->setEnabled(screens > 2);
    action("Restore last on #2")->setEnabled(same && screens > 1);
    action("Restore last on #3")->setEnabled(same && screens > 2);
}

void TFormVelmora::startOnStage() {
    const QString wanted = player_->settings().StageMonitor;
    if (wanted.isEmpty()) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QStringList names;
    // Same order as screens, because the index found among the names also picks the screen.
    for (const QScreen* screen : screens)
        names << screen->name();
    const int index = FindStageMonitor(names, wanted);
    if (index < 0) {
        LogAt(1, "No monitor \"" + wanted + "\" (monitors: " + names.join(", ") +
                     "): the window stays framed");
        return;
    }
    LogAt(1, "Full screen on monitor " + QString::number(index + 1) + " " + names[index]);
    // The window is put on the wanted monitor first, so that full screen opens there.
    setGeometry(screens[index]->geometry());
    setScreen(screens[index]);
    // Makefull() toggles: called on a maximized or full-screen window it would go back to the
    // framed one, so the window is made normal first.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) showNormal();
    Makefull();
    videoArea_->setCursor(Qt::BlankCursor);
}

// index 1: the second monitor, 2: the third. A monitor that is not there
// leaves the window as it is.
void TFormVelmora::fullOnMonitor(int index) {
    const QList<QRect> screens = screenGeometries();
    if (index >= screens.size()) return;
    if (index == 1)
        for (int i = 0; i < screens.size() && i < 3; ++i)
            LogAt(1, QStringLiteral("%1= %2").arg(i + 1).arg(screens[i].left()));
    // Only the horizontal position changes. With a second screen starting at 1920 and the window
    // at y = 100, it moves to (1920, 100).
    move(screens[index].left(), y());
    if (index == 2) LogAt(1, "3= " + QString::number(x()));
    QCoreApplication::processEvents();
    Makefull();
}

void TFormVelmora::restoreLastOnMonitor(int index) {
    if (index >= screenGeometries().size()) return;
    // The index only decides whether the item acts at all; the place comes from the saved bounds.
    setGeometry(player_->settings().SaveBounds);
    setControlsVisible(false);
    setTitleBarVisible(false);
    QCoreApplication::processEvents();
    Setposition();
}

// Ctrl + arrow moves the window by a pixel, Alt + arrow sizes it (each only
// when held alone).
void TFormVelmora::keyPressEvent(QKeyEvent* event) {
    // Masks out other flags such as the keypad modifier, which arrow keys can carry and which
    // would break the exact comparisons below. Ctrl + Shift matches neither case.
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                             Qt::ShiftModifier | Qt::MetaModifier);
    const bool ctrl = held == Qt::ControlModifier, alt = held == Qt::AltModifier;
    // Remembered for keyReleaseEvent(), which saves the bounds.
    nudged_ = ctrl || alt;
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        break;
    }
    const QRect g = geometry();
    // Ctrl shifts the whole rectangle; Alt moves only its right or bottom edge, so the top left
    // corner stays. A 400 x 300 window becomes 401 x 300 with Alt + Right and 400 x 299 with Alt +
    // Up.
    if (ctrl && (dx || dy))
        setGeometry(g.translated(dx, dy));
    else if (alt && (dx || dy))
        setGeometry(g.adjusted(0, 0, dx, dy));
    Setposition();
    QMainWindow::keyPressEvent(event);
}

// A window without controls that was nudged keeps its bounds for "Restore last".
void TFormVelmora::keyReleaseEvent(QKeyEvent* event) {
    // Maximized, full-screen or minimized bounds must not replace the saved ones.
    const bool normal =
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    if (nudged_ && normal && toolBar_->isHidden()) writeSaveBounds();
    QMainWindow::keyReleaseEvent(event);
}
