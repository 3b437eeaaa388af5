// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's part of the power connection, the interface kit and the
// lighting link: the menu Options / Set Power Connection, the power set-up
// when a show opens, the LightingOK button.
#include "tavrel/app/ttavrelform.h"

#include "common/dialogs.h"
#include "common/serialdevice.h"
#include "tavrel/control/interfacekit.h"
#include "tavrel/control/lightingserver.h"
#include "tavrel/control/powerconnection.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/playback/playbackengine.h"

#include <QActionGroup>
#include <QGroupBox>
#include <QMenu>
#include <QToolButton>

namespace {
// The lighting link is used only on this port.
constexpr int LightingPort = 5085;

// The connection of each item of the power menu, in menu order.
QString powerConnectionOf(size_t item) {
    if (item == 0) return QStringLiteral("NONE");
    if (item == 1) return QStringLiteral("CM15A");
    if (item == 10) return QStringLiteral("USB");
    return QStringLiteral("COM%1").arg(item - 1);
}
} // namespace

// Creation: the power connection as the settings have it; "USB" opens the kit.
void TTavrelForm::startPower() {
    power_ = std::make_unique<PowerConnection>(
        [this](const QString& com) { return serialDeviceFor(ini_, com); },
        hooks_->interfaceKit(settings_));
    power_->ComPort = settings_.ComPort;
    power_->Tascam = settings_.Tascam;
    power_->powerOptions = [this](bool on) {
        if (editor_) editor_->powerGroup()->setEnabled(on);
    };
    if (settings_.ComPort == QLatin1String("USB")) power_->openKit();
}

void TTavrelForm::powerLinks(PlaybackLinks& links) {
    links.power = power_.get();
    links.dvd = power_.get();
    if (settings_.LightPort != LightingPort) return;
    lighting_ = std::make_unique<LightingServer>(quint16(settings_.LightListenPort));
    lighting_->setAllowedHosts(HostFilter(settings_.AllowedHosts));
    lighting_->done = [this] {
        if (playback_) playback_->lightingDone();
    };
    connect(lighting_.get(), &LightingServer::connectionChanged, lightingOK_, &QWidget::setVisible);
    links.lighting = lighting_.get();
}

// After the first showing, with the video servers.
void TTavrelForm::startLighting() {
    if (!lighting_ || lighting_->isListening()) return;
    if (!lighting_->start())
        ShowMessage(QStringLiteral("Network Settings problem"),
                    QStringLiteral("There is a conflict in local network communication addresses."),
                    DialogKind::Error, Ok);
}

// A show opened (not the one opening by itself at activation).
void TTavrelForm::setupPowerControl(bool& hasPowerCues) {
    if (power_ && !startLoad_) power_->setup(hasPowerCues, false);
}

// The show that opened by itself at activation.
void TTavrelForm::setupPowerAtStart() {
    bool power = show_.hasPowerCues();
    if (power_) power_->setup(power, true);
}

void TTavrelForm::stopPowerAndLighting() {
    if (lighting_) lighting_->Closing = true;
    if (power_) power_->closePort();
}

void TTavrelForm::buildPowerMenu(QMenu* options) {
    QMenu* menu = options->addMenu(QStringLiteral("Set Power Connection"));
    auto* group = new QActionGroup(this);
    for (size_t i = 0; i < powerItems_.size(); ++i) {
        const QString connection = powerConnectionOf(i);
        QString caption = i == 0    ? QStringLiteral("None")
                          : i == 1  ? QStringLiteral("CM15A")
                          : i == 10 ? QStringLiteral("USB")
                                    : QStringLiteral("Com %1").arg(i - 1);
        QAction* a = menu->addAction(caption);
        a->setCheckable(true);
        group->addAction(a);
        powerItems_[i] = a;
        connect(a, &QAction::triggered, this, [this, connection] { powerChosen(connection); });
    }
    powerItems_[1]->setEnabled(false); // the X10 connection is not offered
    menu->addSeparator();
    tascamItem_ = menu->addAction(QStringLiteral("Tascam"));
    tascamItem_->setCheckable(true);
    connect(tascamItem_, &QAction::triggered, this, [this](bool on) {
        settings_.Tascam = on;
        if (power_) power_->setTascam(on);
    });
}

void TTavrelForm::showPowerChoices() {
    for (size_t i = 0; i < powerItems_.size(); ++i)
        if (powerConnectionOf(i) == settings_.ComPort) powerItems_[i]->setChecked(true);
    tascamItem_->setChecked(settings_.Tascam);
}

void TTavrelForm::powerChosen(const QString& connection) {
    settings_.ComPort = connection;
    if (power_) power_->choose(connection);
}
