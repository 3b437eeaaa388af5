// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <QString>
#include <optional>

class IniFile;
class Show;
struct Settings;

// What the cue-add defaults dialog holds, without widgets: the values that
// new cues start with, the global fade time, the advance wait and the OSC
// connection.
struct CueDefaults {
    QString globalFade; // "Global Fade", tenths of a second; empty: 5
    QString volume;     // "Volume %"; empty: 100
    QString advWait;    // "Adv. Wait", ms; empty or below 10: 10
    int cueType = 0;    // list index = type code
    int advance = 0;
    int deviceIndex = 0; // Device = index + 1
    TColor textColor = 0;
    TColor bgndColor = Colors::BtnFace;
    bool addControl = false;
    bool autoColor = false;
    QString sendIp, sendPort, listenPort;

    // The dialog's values as the program holds them now.
    static CueDefaults from(const Settings& s);

    // Why the OSC boxes cannot be saved (a port that is not a number of
    // 1..65535, an empty address); nothing when they can.
    std::optional<QString> problem() const;

    // Save: the program's values set and written to the settings file
    // (CueType, Advance, FadeDur, CueVolume, Device, TextColor, BgndColor,
    // BumpWait, AddControl, Autocolor, OSCSend, OSCListen, OSCHost). Call
    // only when problem() has nothing to say.
    void save(Settings& s, IniFile& ini) const;
};

// "Set Cues ": `Card` of every record of the show set to the device list
// index and written back; the show is read again. False (the operator told
// why) when the file could not be written.
bool setCardOfEveryCue(Show& show, int deviceIndex);
