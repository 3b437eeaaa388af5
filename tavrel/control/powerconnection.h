// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/powerport.h"
#include "tavrel/playback/devicelinks.h"

#include <QString>
#include <functional>

class InterfaceKit;
class PlaybackEngine;

// The power connection chosen under Options / Set Power Connection (setting
// ComPort: "NONE", "CM15A", "COM1".."COM8", "USB") and what hangs on it: the
// power port (relay controller, or the DVD player in "Tascam" mode), the
// check made when a show is loaded, and the interface kit whose inputs
// 0..15 are the trigger keys I1..I16 (keys 13..28).
//
// It is the engine's PowerControl; the window gives it the engine with
// attach() (for the kit's inputs) and says how the editor's "Power Options"
// group follows the connection (powerOptions). Main thread only; the relay
// commands themselves run on the port's worker.
class PowerConnection : public PowerControl, public DvdPlayer {
public:
    static constexpr int FirstKitKey = 13;

    // deviceFor: the serial device of a "COMn" name.
    PowerConnection(std::function<QString(const QString&)> deviceFor, InterfaceKit* kit);
    ~PowerConnection() override;

    void attach(PlaybackEngine* engine) { pb_ = engine; }
    std::function<void(bool enabled)> powerOptions;

    QString ComPort = QStringLiteral("NONE");
    bool Tascam = false;

    // A show with records was loaded: the power set-up by the connection.
    // atStart: the show opened by itself at start-up (other texts for a
    // missing kit, "Setup Omission" as an error). hasPowerCues is cleared
    // when the connection is "NONE".
    void setup(bool& hasPowerCues, bool atStart = false);
    // A menu choice: closes the port and takes the new connection ("USB"
    // opens the kit; a COM port opens at the next show load).
    void choose(const QString& connection);
    void setTascam(bool on);
    // USBopen.
    void openKit();
    void closePort() { port_.close(); }

    // PowerControl
    void DoPower(const QString& address, bool on) override;
    // The stop frame to the DVD player (a DVD cue was stopped).
    void stopDvd() override { port_.ExecDVD(PowerPort::dvdStopFrame()); }

    PowerPort& port() { return port_; }
    InterfaceKit* kit() const { return kit_; }

    // The kit's events (public for the kit's handlers and tests).
    void kitAttached();
    void kitDetached();
    void kitInput(int n, bool on);

private:
    void enablePowerOptions(bool on);
    bool openSerial();

    std::function<QString(const QString&)> deviceFor_;
    InterfaceKit* kit_;
    PowerPort port_;
    PlaybackEngine* pb_ = nullptr;
};
