// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/core/buslink.h"
#include "velmora/core/mediadisplay.h"
#include "velmora/core/playerstate.h"
#include "velmora/core/seriallink.h"
#include "velmora/core/tcplink.h"
#include "velmora/core/velmorasettings.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>

// The rewrite of a message that begins with "x" while the screen is black:
// "xopen..." loses its "x"; otherwise the message becomes the commands after
// the first record separator (with their first "x" removed), a separator and
// "infade" + the time of a leading "xfade".
QString CrossRewrite(const QString& message);

// What the settings window hands over on Save: its text fields as typed and
// its Save-time controls. (Picture size, "Remote from Tavrel", "#" and the
// audio output act at once through the player's setters.)
struct SettingsFormValues {
    QString transport; // "NONE", "NET" or "COM1".."COM9"
    bool internalTimer = false;
    QString interval, playDelay, hostIp, port, darkness, vignette;
    bool autoConnect = false, sendExcept = true, sameSize = false;
    int camera = 0; // index in "Cameras:"
};

// The video player without its widgets: settings, the state table, the
// command interpreter, the replies and the three links with their connection
// logic. Everything runs on the main thread. The media players, the fader and
// the main window are reached through MediaDisplay and PlayerWindow.
class VelmoraPlayer : public QObject {
    Q_OBJECT
public:
    // Timer lengths, ms; tests shorten them.
    struct Timings {
        int autoConnect = 2000;
        int reconnect = 10000;
        int connectWait = 100;
    };

    // settingsPath: velmora.ini of this copy. media and window are not owned
    // and must outlive the player; nullptr uses the null ones.
    VelmoraPlayer(QString settingsPath, MediaDisplay* media = nullptr,
                  PlayerWindow* window = nullptr, QObject* parent = nullptr);
    ~VelmoraPlayer() override;

    // The core's part of the main window's creation: reads the settings,
    // sets the initial state, opens the transport (finding the host on the
    // "Windows" transport) and starts the auto-connect timer.
    void start();
    // The core's part of closing: "CloseQuery", no more reconnecting, the
    // socket closed. Then destroy() writes what is written at the end.
    void closeQuery();
    void destroy(bool normalWithToolBar, const QRect& bounds, int brightBar);

    // The protocol.
    void Parsemsg(const QString& message);
    void ExecCommand(const QString& command);
    void SendMsg(const QString& reply);
    void FindHost();
    void OpenMenu();
    // "stop" and "allstop": the media layer stops, then the Stop state
    // (fader black, ActivePlayer 0, not Playing, not loaded).
    void stopCommand(bool allPlayers);

    // The player's own tool bar and menu (an operator at the player's screen).
    void PlayButton();
    void PauseButton();
    void StopButton();
    void BackButton();
    void ForwardButton();
    void GoToTime(const QString& text);
    void LoopButton() { state_.Looping = !state_.Looping; }
    void CameraButton() { media_->PlayDevice(); }
    void FadeButton();
    void setBrightAdjust(int position);
    MediaDisplay& media() { return *media_; }
    PlayerWindow& window() { return *window_; }

    // Connections.
    void net_connect();
    void WConnect();

    // Every error that no command catches ends here.
    void MyExceptionHandler(const QString& message);

    // The settings window's Save.
    void SaveSettings(const SettingsFormValues& values);
    // Controls of the settings window that act at once.
    void setPictureSize(PictureSize mode);
    void setAutoConnect(bool on) { settings_.AutoConnect = on; }
    void setNetRemote(bool on) { settings_.NetRemote = on; }
    void setWhich(int which) { settings_.Which = which; }
    void setAudio(const QString& device);

    PlayerState& state() { return state_; }
    const PlayerState& state() const { return state_; }
    VelmoraSettings& settings() { return settings_; }
    const QString& settingsPath() const { return settingsPath_; }
    double pictureBrightness() const { return settings_.BrightAdjust / 10.0; }
    BusLink& bus() { return bus_; }
    TcpLink& tcp() { return tcp_; }
    SerialLink& serial() { return serial_; }
    QTimer& reconnectTimer() { return reconnectTimer_; }
    QTimer& autoConnectTimer() { return autoConnectTimer_; }

    // Held while timers and "open" send their replies and while the fader
    // changes the sound level.
    std::recursive_mutex FLock;

    // Tests: timer lengths, the lookup of this computer's own address (used
    // for "NetAddr" 127.0.0.1), and a trace of every command's start and end.
    Timings timings;
    std::function<QString()> ownAddress;
    std::function<void(const QString& command, bool finished)> commandTrace;
    // Tests: every reply as SendMsg is given it, whatever the transport does with it.
    std::function<void(const QString& reply)> replyTrace;

signals:
    void statusText(const QString& text);   // the status bar's connection texts
    void brightAdjustChanged(int position); // the brightness track bar moves

private:
    void runCommand(const QString& cmd);
    bool runMediaCommand(const QString& cmd);
    bool runFadeCommand(const QString& cmd);
    bool runWindowCommand(const QString& cmd);
    bool runLevelCommand(const QString& cmd);
    void sendOnBus(const QString& reply);
    void onConnected();
    void onClosedByPeer();
    void onLinkError(const QString& message);
    void onReconnectTick();
    void onAutoConnectTick();
    void guarded(const std::function<void()>& work);
    QString hostAddress() const;
    quint16 hostPort() const;

    QString settingsPath_;
    VelmoraSettings settings_;
    PlayerState state_;
    NullMediaDisplay nullMedia_;
    NullPlayerWindow nullWindow_;
    MediaDisplay* media_;
    PlayerWindow* window_;
    BusLink bus_;
    TcpLink tcp_;
    SerialLink serial_;
    QTimer autoConnectTimer_;
    QTimer reconnectTimer_;
};
