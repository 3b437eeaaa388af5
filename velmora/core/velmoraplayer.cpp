// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/velmoraplayer.h"

#include "common/delay.h"
#include "common/dialogs.h"
#include "common/inifile.h"
#include "common/videoprotocol.h"
#include "common/writelog.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
const QString AppTitle = QStringLiteral("Video for Tavrel");
}

// Without a display or window the player points to its own null members, so later code needs no
// null checks; they are declared before the pointers and thus exist by then. Messages of all three
// links enter through the same Parsemsg(), and every slot is wrapped in guarded().
VelmoraPlayer::VelmoraPlayer(QString settingsPath, MediaDisplay* media, PlayerWindow* window,
                             QObject* parent)
    : QObject(parent), settingsPath_(std::move(settingsPath)), media_(media ? media : &nullMedia_),
      window_(window ? window : &nullWindow_) {
    media_->attach(*this);
    autoConnectTimer_.setSingleShot(true);
    reconnectTimer_.setTimerType(Qt::CoarseTimer);
    connect(&autoConnectTimer_, &QTimer::timeout, this,
            [this] { guarded([this] { onAutoConnectTick(); }); });
    connect(&reconnectTimer_, &QTimer::timeout, this,
            [this] { guarded([this] { onReconnectTick(); }); });
    for (PlayerLink* link : std::initializer_list<PlayerLink*>{&bus_, &tcp_, &serial_})
        connect(link, &PlayerLink::messageReceived, this,
                [this](const QString& m) { guarded([&] { Parsemsg(m); }); });
    // A bus message shows that a host may be there, so the search is repeated after it if none is
    // known yet.
    connect(&bus_, &BusLink::messageHandled, this, [this](const QString&) {
        guarded([this] {
            if (state_.HostWindow.isEmpty()) FindHost();
        });
    });
    connect(&tcp_, &TcpLink::connected, this, [this] { guarded([this] { onConnected(); }); });
    connect(&tcp_, &TcpLink::closedByPeer, this, [this] { guarded([this] { onClosedByPeer(); }); });
    connect(&tcp_, &TcpLink::linkError, this,
            [this](const QString& m) { guarded([&] { onLinkError(m); }); });
}

VelmoraPlayer::~VelmoraPlayer() {
    // Nothing that the links do while they close reaches a half-destroyed player.
    for (QObject* link : std::initializer_list<QObject*>{&bus_, &tcp_, &serial_})
        link->disconnect(this);
    autoConnectTimer_.stop();
    reconnectTimer_.stop();
    tcp_.close();
}

// The settings come first, since the log level, the bus name and the transport all depend on them.
// Refused values are logged only after the log level is set. The bus name is taken on every
// transport, not only on "NONE".
void VelmoraPlayer::start() {
    settings_.load(IniFile(settingsPath_));
    SetLogLevel(settings_.Logging);
    for (const QString& refusal : settings_.refused)
        WriteLog(refusal);
    // Starts from the defaults, so the two limits from the settings must be copied in afterwards.
    state_ = PlayerState();
    state_.BrightLevel = settings_.MaxBright;
    state_.SoundCap = settings_.MaxVolume;
    if (!bus_.listen(QLatin1String(VideoProtocol::PlayerClass), settings_.Name))
        LogAt(1, "Bus name in use: " + settings_.Name);
    if (settings_.ComPort == QLatin1String("NONE")) {
        FindHost();
    } else {
        // "NET" opens nothing here; it is only marked as remote, and the auto-connect timer is
        // started below.
        if (settings_.ComPort != QLatin1String("NET")) {
            serial_.setDevice(serialDeviceFor(IniFile(settingsPath_), settings_.ComPort));
            if (const std::optional<QString> error = serial_.open()) MyExceptionHandler(*error);
        }
        state_.RemoteTransport = true;
    }
    state_.CurrentFile.clear();
    autoConnectTimer_.start(timings.autoConnect);
    window_->SetConnectEnabled(settings_.ComPort == QLatin1String("NET"));
}

void VelmoraPlayer::closeQuery() {
    LogAt(1, QStringLiteral("CloseQuery"));
    media_->Shutdown();
    settings_.AutoConnect = false; // closing the socket must not reconnect
    autoConnectTimer_.stop();
    reconnectTimer_.stop();
    tcp_.close();
    Delay(0, 20);
}

// The bounds are stored only for a normal window with its tool bar; otherwise the file keeps the
// earlier ones. The brightness is written either way.
void VelmoraPlayer::destroy(bool normalWithToolBar, const QRect& bounds, int brightBar) {
    LogAt(1, QStringLiteral("Form Destroy."));
    IniFile ini(settingsPath_);
    if (normalWithToolBar) {
        settings_.Bounds = bounds;
        settings_.writeBounds(ini);
    }
    settings_.BrightAdjust = brightBar;
    settings_.writeBrightAdjust(ini);
    serial_.close();
}

// Until a first host is found, each failed search shows the box. After that NoHost stays false,
// and a host that goes away only leaves HostWindow empty.
void VelmoraPlayer::FindHost() {
    state_.HostWindow = LocalBus::findWindow(QLatin1String(VideoProtocol::HostClass));
    if (!state_.HostWindow.isEmpty())
        state_.NoHost = false;
    else if (state_.NoHost)
        ShowMessage(AppTitle, QStringLiteral("Tavrel NOT found!"), DialogKind::Information, Ok);
}

// Picks the way by RemoteTransport, which start() sets, and only then by ComPort. So a player
// started on "NONE" goes on answering over the bus after "NET" is saved, until its next start.
void VelmoraPlayer::SendMsg(const QString& reply) {
    if (replyTrace) replyTrace(reply);
    if (!state_.RemoteTransport) {
        LogAt(1, "WSend: " + reply);
        sendOnBus(reply);
    } else if (settings_.ComPort == QLatin1String("NET") && state_.HostConnected) {
        LogAt(1, "Send: " + reply);
        tcp_.sendReply(reply);
    } else if (settings_.ComPort.startsWith(QLatin1String("COM"))) {
        // Looked up for each reply, so a changed port takes effect here; an unchanged device stays
        // open.
        serial_.setDevice(serialDeviceFor(IniFile(settingsPath_), settings_.ComPort));
        // A port that cannot be opened loses the reply; reporting it as an
        // error would send another reply on the same port.
        if (serial_.sendReply(reply) != PlayerLink::SendStatus::Sent)
            LogAt(1, "Com Port write error: " + reply);
    }
    // Otherwise (network without a connection) the reply is lost.
}

void VelmoraPlayer::sendOnBus(const QString& reply) {
    if (state_.HostWindow.isEmpty()) FindHost();
    if (state_.HostWindow.isEmpty()) return;
    bus_.setHost(state_.HostWindow);
    const PlayerLink::SendStatus status = bus_.sendReply(reply);
    if (status == PlayerLink::SendStatus::Failed) {
        // Forgetting the host makes the next reply search again; this one is not repeated.
        state_.HostWindow.clear();
    } else if (status == PlayerLink::SendStatus::Rejected) {
        // The receiver is there but refused, so the host is looked up afresh and the reply is sent
        // one more time. A second refusal is accepted and keeps the host.
        FindHost();
        bus_.setHost(state_.HostWindow);
        if (bus_.sendReply(reply) == PlayerLink::SendStatus::Failed) state_.HostWindow.clear();
    }
    Delay(0, 15);
}

// The count goes up before any check, so even an "open" that finds no file overtakes one still
// waiting. With no current file the answer is just "open " and the active player, such as "open
// 0".
void VelmoraPlayer::OpenMenu() {
    ++state_.OpenCount;
    if (state_.CurrentFile.isEmpty()) {
        std::lock_guard lock(FLock);
        SendMsg("open " + QString::number(state_.ActivePlayer));
        return;
    }
    // On "NONE" a missing file is not caught here but goes on to the media layer.
    if (settings_.ComPort != QLatin1String("NONE") && !QFileInfo::exists(state_.CurrentFile)) {
        SendMsg("error" + state_.CurrentFile + " not found.");
        LogAt(1, "Could not find " + state_.CurrentFile);
        return;
    }
    media_->OpenMenu();
}

// Logs first, then replies, then perhaps shows a box. The flags are static because the handler can
// be entered again from its own SendMsg() or while the box is open.
void VelmoraPlayer::MyExceptionHandler(const QString& message) {
    static bool reporting = false, boxOpen = false;
    LogAt(1, "Error: " + message);
    if (reporting) return; // an error while reporting an error: only logged
    reporting = true;
    // The host hears of it before the box, which waits for someone at the
    // player's screen while commands go on running.
    if (settings_.SendExcept) SendMsg("error" + message);
    if (message.contains(QLatin1String("pointer"))) onLinkError(message);
    // Cleared before the box opens, so errors that come while it is shown are still logged and
    // sent; boxOpen only holds back a second box.
    reporting = false;
    // A player on a network or serial link stands where no operator sees
    // it: the log and the reply are all, and nothing waits for a click (a
    // box would hold "close" until someone came).
    if (state_.RemoteTransport) return;
    // With a host known, the reply has to do; the box is for a player that has never found one.
    if (!state_.NoHost || boxOpen) return; // one box at a time
    boxOpen = true;
    ShowMessage(AppTitle, message, DialogKind::Error, Ok);
    boxOpen = false;
}

// Qt does not support exceptions that leave a slot, so they end here and become error messages.
void VelmoraPlayer::guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        MyExceptionHandler(QString::fromStdString(e.what()));
    } catch (...) {
        MyExceptionHandler(QStringLiteral("Unknown error"));
    }
}

void VelmoraPlayer::setPictureSize(PictureSize mode) {
    settings_.setPictureSize(mode);
    media_->AspectRatioChange(mode);
}

void VelmoraPlayer::setAudio(const QString& device) {
    settings_.Audio = device;
    media_->AudioDeviceChanged(device);
}

// Answers like a failed render, so that the host still gets a reply to its "open". The path is
// copied first and stays the same while the reply is sent.
void NullMediaDisplay::OpenMenu() {
    const QString path = player_->state().CurrentFile;
    LogAt(1, "No render - " + path);
    std::lock_guard lock(player_->FLock);
    player_->SendMsg("errorCould not render in time:\n\r" + path);
}

void NullMediaDisplay::PlayDevice() {
    player_->SendMsg(QStringLiteral("errorUnable to start Video Camera feed."));
}
