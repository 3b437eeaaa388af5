// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/core/velmoraplayer.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QLineEdit;
class QSlider;
class QToolBar;
class TSettings;
class VideoMediaDisplay;
class VideoSurface;

// The player's main window: a black video area with the text card, the tool
// bar and the status bar at the bottom, and the popup menu. It owns the player
// core and acts as its PlayerWindow; the media layer is given by the caller.
class TFormVelmora : public QMainWindow, public PlayerWindow {
    Q_OBJECT
public:
    // settingsPath: velmora.ini of this copy; media is not owned (nullptr: none).
    TFormVelmora(const QString& settingsPath, MediaDisplay* media = nullptr,
                 QWidget* parent = nullptr);
    // With the player's display, painted on the video surface (not owned).
    TFormVelmora(const QString& settingsPath, VideoMediaDisplay& display,
                 QWidget* parent = nullptr);
    ~TFormVelmora() override;

    VelmoraPlayer& player() { return *player_; }
    TSettings& settingsWindow() { return *settingsWindow_; }
    QToolBar* toolBar() const { return toolBar_; }
    QSlider* soundBar() const { return soundBar_; }
    QSlider* fadeBar() const { return fadeBar_; }
    QSlider* brightBar() const { return brightBar_; }
    VideoSurface* videoArea() const { return videoArea_; }
    QAction* action(const QString& text) const;

    // The monitors' bounds, first the primary (tests give their own), and the
    // menu items that depend on their number.
    std::function<QList<QRect>()> screenGeometries;
    void updateMonitorMenu();
    // With "StageMonitor" set: full screen on that monitor, no controls, no
    // mouse pointer over the picture. Called once the window is shown.
    void startOnStage();
    void Makefull();
    void Setposition();

    // PlayerWindow
    void ToggleControls() override;
    void CloseWindow() override;
    void ToggleFullScreen() override;
    void RestoreWindow() override;
    void ShowStatus(const QString& text) override;
    void SetConnectEnabled(bool enabled) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TFormVelmora(const QString& settingsPath, MediaDisplay* media, VideoMediaDisplay* display,
                 QWidget* parent);
    void connectDisplay();
    void writeSaveBounds();
    void buildToolBar();
    void buildMenu();
    void setTitleBarVisible(bool visible);
    void setControlsVisible(bool visible);
    void hideControlsMenu();
    void fullOnMonitor(int index);
    void restoreLastOnMonitor(int index);

    VelmoraPlayer* player_;
    VideoMediaDisplay* display_ = nullptr;
    TSettings* settingsWindow_ = nullptr;
    VideoSurface* videoArea_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QSlider* soundBar_ = nullptr;
    QSlider* fadeBar_ = nullptr;
    QSlider* brightBar_ = nullptr;
    QLineEdit* timeField_ = nullptr;
    QAction* connectAction_ = nullptr;
    QAction* cameraAction_ = nullptr;
    QMenu* popup_ = nullptr;
    bool closed_ = false;
    bool nudged_ = false; // the last key went down with Ctrl or Alt
};
