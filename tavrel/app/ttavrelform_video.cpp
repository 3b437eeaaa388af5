// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's part of the video players: the video link behind the
// playback engine and the video menus under Options.
#include "tavrel/app/ttavrelform.h"

#include "common/dialogs.h"
#include "tavrel/app/windowplaybackview.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/control/videotransport.h"
#include "tavrel/editor/tcuefileform.h"

#include <QActionGroup>
#include <QMenu>

namespace {
// Makes the video link and its control, and lets the operator choose the players' ports and reset
// their pictures. The link may be null when startVideo has run, so later code checks videoLinks_
// before each use. Menu items are kept in arrays by position: buildVideoMenus has to run before
// showVideoChoices, which ticks items through those arrays and relies on the same order. A click
// only hands its value to a function working on ini_; the link already made is not touched by it.
constexpr int VideoNetPorts[] = {5065, 5070, 5075, 5080};

// The action belongs to the menu; the group only makes the items exclusive, so ticking one clears
// the tick of the others in that group.
QAction* radioItem(QMenu* menu, QActionGroup* group, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setCheckable(true);
    group->addAction(a);
    return a;
}
} // namespace

// Before the playback engine is made: the video link it commands, when the
// program has video links.
VideoLink* TTavrelForm::startVideo() {
    videoLinks_ = hooks_->videoTransport(settings_, ini_);
    if (!videoLinks_) return nullptr;
    // Made only after the null check, since the link is dereferenced here. The form keeps
    // ownership of video_; the caller gets a plain pointer.
    video_ = std::make_unique<VideoControl>(*videoLinks_, show_.data(), *playView_, timers_);
    ConnectReplies(*videoLinks_, *video_, this);
    connect(videoLinks_, &VideoTransport::connectionChanged, this,
            [this](VideoTransport::Player player, bool connected) {
                // Counts the network players from 1: Net1 itself gives 1, a player one place
                // before it gives 0 and has no lamp.
                const int n = int(player) - int(VideoTransport::Player::Net1) + 1;
                // The editor may not exist yet when a player connects; showNetLamps catches up on
                // those connections.
                if (editor_ && n >= 1) editor_->setNetLamp(n, connected);
            });
    return video_.get();
}

// The editor's lamps show the network players already connected when it comes.
void TTavrelForm::showNetLamps() {
    if (!editor_ || !videoLinks_) return;
    for (int n = 1; n <= 4; ++n)
        if (videoLinks_->NetConnected(n)) editor_->setNetLamp(n, true);
}

void TTavrelForm::buildVideoMenus(QMenu* options) {
    QMenu* mainPort = options->addMenu(QStringLiteral("Set Main Video Port"));
    // This group is separate from portGroup below, so a kind of port and a port number can be
    // ticked at the same time.
    auto* mainGroup = new QActionGroup(this);
    videoPortItems_[0] = radioItem(mainPort, mainGroup, QStringLiteral("Windows"));
    videoPortItems_[1] = radioItem(mainPort, mainGroup, QStringLiteral("Network"));
    connect(videoPortItems_[0], &QAction::triggered, this,
            [this] { iniMainVideo(ini_, QStringLiteral("Windows")); });
    QMenu* network = mainPort->addMenu(QStringLiteral("Network Port"));
    auto* portGroup = new QActionGroup(this);
    for (size_t i = 0; i < std::size(VideoNetPorts); ++i) {
        // Captured by value in the handler, which runs long after this loop has ended.
        const int port = VideoNetPorts[i];
        netPortItems_[i] = radioItem(network, portGroup, QString::number(port));
        connect(netPortItems_[i], &QAction::triggered, this,
                [this, port] { iniMainVideoPort(ini_, port); });
    }
    QMenu* slavePort = options->addMenu(QStringLiteral("Set Slave Video Port"));
    auto* slaveGroup = new QActionGroup(this);
    // The position is what showVideoChoices counts on: 0 is None, 1 is Network, and Com1 to Com9
    // follow at 2 to 10.
    QStringList slaveNames{QStringLiteral("None"), QStringLiteral("Network")};
    for (int n = 1; n <= 9; ++n)
        slaveNames << QStringLiteral("Com%1").arg(n);
    for (int i = 0; i < slaveNames.size(); ++i) {
        // Only the network entry is stored under a word other than its label; showVideoChoices
        // looks for that word in capitals.
        const QString value = i == 1 ? QStringLiteral("Net") : slaveNames[i];
        slavePortItems_[size_t(i)] = radioItem(slavePort, slaveGroup, slaveNames[i]);
        connect(slavePortItems_[size_t(i)], &QAction::triggered, this,
                [this, value] { inifileupdate(ini_, value); });
    }
    QMenu* reset = options->addMenu(QStringLiteral("Reset Video Position"));
    reset->addAction(QStringLiteral("Reset Main Video"), this, &TTavrelForm::resetMainVideo);
    reset->addAction(QStringLiteral("Reset Slave Video"), this, &TTavrelForm::resetSlaveVideo);
}

// The items matching the settings read at the start.
void TTavrelForm::showVideoChoices() {
    const QString videoPort = settings_.VideoPort.toUpper();
    // Any value other than WINDOWS, an empty one included, ticks Network. setChecked does not emit
    // triggered, so showing the settings does not write them back.
    videoPortItems_[videoPort == QLatin1String("WINDOWS") ? 0 : 1]->setChecked(true);
    // A port that is not in the table leaves every number unticked.
    for (size_t i = 0; i < std::size(VideoNetPorts); ++i)
        if (VideoNetPorts[i] == settings_.NetPort) netPortItems_[i]->setChecked(true);
    const QString slave = settings_.SlavePort.toUpper();
    size_t item = 0;
    if (slave == QLatin1String("NET")) item = 1;
    // COM3 gives 3 and so item 4, past None and Network. Text that is no number gives 0, and COM12
    // is out of range; both leave None ticked.
    const int com = slave.startsWith(QLatin1String("COM")) ? slave.mid(3).toInt() : 0;
    if (com >= 1 && com <= 9) item = size_t(com + 1);
    slavePortItems_[item]->setChecked(true);
}

// The main player's picture back to where its window was; "restore" goes to
// the main player whichever player the prepared cue is for.
void TTavrelForm::resetMainVideo() {
    if (videoLinks_) videoLinks_->SendHostMsg(QStringLiteral("restore"));
    ShowMessage(QStringLiteral("Video Player Reset"),
                QStringLiteral("Video player has been Reset."), DialogKind::Information, Ok);
}

void TTavrelForm::resetSlaveVideo() {
    if (videoLinks_) videoLinks_->SendSlaveMsg(QStringLiteral("restore"));
    ShowMessage(QStringLiteral("Slave Player Reset"),
                QStringLiteral("Slave Video player has been Reset."), DialogKind::Information, Ok);
}
