// SPDX-License-Identifier: GPL-3.0-or-later
// The video players and the interface kit beside the main window.
#include "tavrel/app/appservices.h"

#include "tavrel/control/evdevinterfacekit.h"
#include "tavrel/control/videoplayers.h"
#include "tavrel/show/settings.h"

#include <QCoreApplication>

// The players are made at the first request for their transport, from the settings of that moment;
// later calls return the same transport and ignore their arguments. The other player calls pass
// straight through and do nothing until that object exists, so videoTransport has to come first.
VideoTransport* AppServices::videoTransport(const Settings& s, const IniFile& ini) {
    if (!video_)
        video_ = std::make_unique<VideoPlayers>(
            VideoPlayers::configFor(s, ini),
            playerFolder_.isEmpty() ? QCoreApplication::applicationDirPath() : playerFolder_);
    return &video_->transport();
}

void AppServices::startServers(const Settings&) {
    if (video_) video_->startServers();
}

void AppServices::startVideoPlayers(bool mainVideo, bool slaveVideo) {
    if (video_) video_->startVideoPlayers(mainVideo, slaveVideo);
}

void AppServices::closeVideoPlayers() {
    if (video_) video_->closeVideoPlayers();
}

void AppServices::closeVideoPlayersAtExit() {
    if (video_) video_->closeAtExit();
}

void AppServices::openSlaveVideoPort() {
    if (video_) video_->openSlavePort();
}

InterfaceKit* AppServices::interfaceKit(const Settings& s) {
    // A later call with another KitDevice still gets the first kit, which stays owned here.
    if (!kit_) kit_ = std::make_unique<EvdevInterfaceKit>(s.KitDevice);
    return kit_.get();
}
