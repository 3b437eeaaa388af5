#pragma once
#include "velmora/core/velmoraplayer.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QLineEdit;
class QSlider;
class QToolBar;
class TSettings;

// The player's main window: a black video area with the text card, the tool
// bar and the status bar at the bottom, and the popup menu. It owns the player
// core and acts as its PlayerWindow; the media layer is given by the caller.
class TFormVelmora : public QMainWindow, public PlayerWindow {
    Q_OBJECT
public:
    // settingsPath: velmora.ini of this copy; media is not owned (nullptr: none).
    TFormVelmora(const QString& settingsPath, MediaDisplay* media = nullptr,
                 QWidget* parent = nullptr);
    ~TFormVelmora() override;

    VelmoraPlayer& player() { return *player_; }
    TSettings& settingsWindow() { return *settingsWindow_; }
    QToolBar* toolBar() const { return toolBar_; }
    QSlider* soundBar() const { return soundBar_; }
    QSlider* fadeBar() const { return fadeBar_; }
    QSlider* brightBar() const { return brightBar_; }
    QWidget* videoArea() const { return videoArea_; }
    QLabel* textCard() const { return card_; } // "cue": bold Arial, "FontSize"
    QAction* action(const QString& text) const;

    // PlayerWindow
    void ToggleControls() override;
    void CloseWindow() override;
    void ToggleFullScreen() override;
    void RestoreWindow() override;
    void ShowStatus(const QString& text) override;
    void SetConnectEnabled(bool enabled) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    void buildMenu();
    void setTitleBarVisible(bool visible);
    void setControlsVisible(bool visible);
    void hideControlsMenu();
    void fullOnMonitor(int index);
    void restoreLastOnMonitor(int index);
    void applyScreenCount();

    VelmoraPlayer* player_;
    TSettings* settingsWindow_ = nullptr;
    QWidget* videoArea_ = nullptr;
    QLabel* card_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QSlider* soundBar_ = nullptr;
    QSlider* fadeBar_ = nullptr;
    QSlider* brightBar_ = nullptr;
    QLineEdit* timeField_ = nullptr;
    QAction* connectAction_ = nullptr;
    QAction* cameraAction_ = nullptr;
    QMenu* popup_ = nullptr;
    bool closed_ = false;
};
