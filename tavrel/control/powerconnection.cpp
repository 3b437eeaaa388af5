// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/powerconnection.h"

#include "common/dialogs.h"
#include "common/writelog.h"
#include "tavrel/control/interfacekit.h"
#include "tavrel/playback/playbackengine.h"

// Ties the chosen connection to the serial port and the interface kit. setup() makes the check at
// show load and opens a COM line; choose() and setTascam() close the port, so a new COM name or
// mode takes effect at the next setup(). Power commands go down to port_, while kit events come up
// through the handlers set here, and kitInput() turns them into plays and stops on the engine. The
// kit must outlive this object, whose destructor still calls it.
PowerConnection::PowerConnection(std::function<QString(const QString&)> deviceFor,
                                 InterfaceKit* kit)
    : deviceFor_(std::move(deviceFor)), kit_(kit) {
    if (!kit_) return;
    kit_->setHandlers({[this] { kitAttached(); }, [this] { kitDetached(); },
                       [this](int n, bool on) { kitInput(n, on); }});
}

// The handlers hold this, so they are replaced before the object goes; a later kit event would
// otherwise call into a destroyed object.
PowerConnection::~PowerConnection() {
    if (kit_) kit_->setHandlers({});
}

void PowerConnection::enablePowerOptions(bool on) {
    if (powerOptions) powerOptions(on);
}

void PowerConnection::setup(bool& hasPowerCues, bool atStart) {
    // Off first, so that the early return for NONE leaves the group disabled.
    enablePowerOptions(false);
    if (ComPort == QLatin1String("NONE")) {
        if (hasPowerCues)
            ShowMessage(QStringLiteral("Setup Omission"),
                        QStringLiteral("There are Power cues but no Connection selected!"),
                        atStart ? DialogKind::Error : DialogKind::Warning, atStart ? Cancel : Ok);
        hasPowerCues = false;
        return;
    }
    if (ComPort == QLatin1String("USB") && !(kit_ && kit_->isAttached())) {
        if (atStart)
            ShowMessage(QStringLiteral("Please check connections."),
                        QStringLiteral("The USB Phidget controller is not attached."),
                        DialogKind::Warning, Ok);
        else
            ShowMessage(QStringLiteral("Please check connection."),
                        QStringLiteral("Could not open the Power Controller USB connection."),
                        DialogKind::Warning, Ok);
    }
    // A missing kit has only warned above: the options come on for it too, and for a COM name
    // before the line is tried.
    enablePowerOptions(true);
    if (ComPort.startsWith(QLatin1String("COM")) && !openSerial())
        ShowMessage(QStringLiteral("Please check connection settings."),
                    QStringLiteral("Could not open the serial connection."), DialogKind::Error,
                    Cancel);
}

// OpenPort1 with its messages. False only when the line itself could not be
// opened (a relay controller that does not answer has had its own message).
bool PowerConnection::openSerial() {
    // Without a lookup function the name itself, such as COM1, is taken as the device.
    const QString device = deviceFor_ ? deviceFor_(ComPort) : ComPort;
    const auto mode = Tascam ? PowerPort::Mode::Dvd : PowerPort::Mode::Relay;
    switch (port_.OpenPort1(device, mode)) {
    case PowerPort::OpenResult::Opened:
        LogAt(1,
              (Tascam ? "DVD player on " : "Power controller on ") + ComPort + " (" + device + ")");
        return true;
    case PowerPort::OpenResult::NoAnswer:
        ShowMessage(QStringLiteral("Unable to Connect"), QStringLiteral("Tramelle not found!"),
                    DialogKind::Error, Ok);
        return true;
    case PowerPort::OpenResult::CannotOpen:
        // A relay line gets its message from setup(). The DVD player gets its own here, and true
        // keeps setup() from showing a second one.
        if (!Tascam) return false;
        ShowMessage(QStringLiteral("Unable to Connect"), QStringLiteral("Tascam not connected!"),
                    DialogKind::Error, Ok);
        return true;
    }
    return false;
}

void PowerConnection::choose(const QString& connection) {
    port_.close();
    // Upper case because the comparisons here and in setup() are exact: "usb" must become "USB".
    ComPort = connection.toUpper();
    if (ComPort == QLatin1String("USB"))
        openKit();
    else
        enablePowerOptions(ComPort != QLatin1String("NONE"));
}

void PowerConnection::setTascam(bool on) {
    if (on == Tascam) return;
    Tascam = on;
    port_.close(); // opened in the new mode at the next show load
}

void PowerConnection::openKit() {
    if (kit_) kit_->open();
}

void PowerConnection::DoPower(const QString& address, bool on) {
    port_.DoPower(address, on);
}

void PowerConnection::kitAttached() {
    LogAt(1, QStringLiteral("Interface kit attached"));
    enablePowerOptions(true);
}

void PowerConnection::kitDetached() {
    LogAt(1, QStringLiteral("Interface kit detached"));
    ShowMessage(QStringLiteral("Please check connection settings."),
                QStringLiteral("Power Controller USB connection disconnected!"),
                DialogKind::Warning, Ok);
}

void PowerConnection::kitInput(int n, bool on) {
    // The bound keeps key, the index into TriggerRow(), within 13 to 28: input 0 is key 13 and
    // logged as I1, input 15 is key 28.
    if (!pb_ || n < 0 || n >= 16) return;
    const int key = FirstKitKey + n;
    const int row = pb_->TriggerRow()[size_t(key)];
    if (row < 0 || row >= pb_->rowCount()) return;
    LogAt(2, QStringLiteral("Interface input I%1 %2").arg(n + 1).arg(on ? "on" : "off"));
    // Off stops the row and on starts it; an on for a cue that already plays is ignored, so it is
    // not fired again.
    if (!on)
        pb_->StopPlay(row);
    else if (!pb_->rowState(row).CuePlaying)
        pb_->PlayFkey(key);
}
