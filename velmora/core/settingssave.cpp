// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's Save, in its fixed order: a field that is not a
// number stops it there.
#include "common/inifile.h"
#include "common/numeric.h"
#include "velmora/core/strictnumber.h"
#include "velmora/core/velmoraplayer.h"

// Takes over the settings window's values in two stages. The first converts the numbers and fills
// the settings; a failure there goes to the error handler and ends the Save before anything is
// written, though fields already assigned stay changed in memory. Then the media layer is told,
// the network connection is made anew and the ini file is written. The darkness comes last, with
// its own error exit.
void VelmoraPlayer::SaveSettings(const SettingsFormValues& v) {
    try {
        settings_.ComPort = v.transport;
        settings_.TimePosition = v.internalTimer;
        settings_.TimerInterval = StrToInt(v.interval);
        settings_.AutoConnect = v.autoConnect;
        settings_.SendExcept = v.sendExcept;
        settings_.SameSize = v.sameSize;
        settings_.DelayInterval = StrToInt(v.playDelay);
        settings_.NetAddr = v.hostIp;
        settings_.NetPort = StrToInt(v.port);
        settings_.Vignette = v.vignette;
    } catch (const ConversionError& e) {
        MyExceptionHandler(QString::fromStdString(e.what()));
        return;
    }
    media_->VignetteChanged(settings_.Vignette);
    // The old connection is closed first, so that net_connect() starts with the new address and
    // port.
    tcp_.close();
    net_connect();
    settings_.Camera = v.camera;
    IniFile ini(settingsPath_);
    settings_.writeSaveKeys(ini);
    // The other keys are written by now, so a bad darkness loses only the brightness.
    try {
        // Kept in tenths: "12.5" becomes 125, and pictureBrightness() divides by 10 again.
        settings_.BrightAdjust = int(RoundHalfEven(StrToFloat(v.darkness) * 10));
    } catch (const ConversionError& e) {
        MyExceptionHandler(QString::fromStdString(e.what()));
        return;
    }
    settings_.writeBrightAdjust(ini);
    emit brightAdjustChanged(settings_.BrightAdjust);
}
