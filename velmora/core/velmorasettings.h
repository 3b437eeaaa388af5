// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/serialdevice.h"

#include <QRect>
#include <QString>
#include <QStringList>

class IniFile;

// The picture size modes, in the order of the settings window's buttons.
enum class PictureSize { AsIs = 0, Stretch = 1, FourByThree = 2, SixteenByNine = 3 };

// The player's settings: velmora.ini, section "Settings". Every reader and
// writer opens the file, does its work and closes it (IniFile). Keys match
// without regard to case. A missing file or key gives the default.
struct VelmoraSettings {
    QString Name = QStringLiteral("Tavrel Video");
    QRect Bounds{235, 117, 480, 370};         // "Left", "Top", "Width", "Height"
    QRect SaveBounds{235, 117, 480, 370};     // "SaveLeft", "SaveTop", ...
    QString ComPort = QStringLiteral("NONE"); // "NONE", "NET" or "COM1".."COM9"
    bool TimePosition = false;
    int TimerInterval = 100;
    int MaxBright = 0;
    int MaxVolume = 100;
    int FadeAdjust = 100;
    int BrightAdjust = 0; // brightness track bar, -100..100
    int Logging = 0;
    int NetPort = 5065;
    bool NetRemote = false;
    int Which = 0;
    bool Stretch = false, SixteenByNine = false, AsIs = true, FourByThree = false;
    bool AutoConnect = false;
    bool SendExcept = true;
    bool SameSize = false;
    QString NetAddr = QStringLiteral("127.0.0.1");
    QString Vignette;
    int LiveFeed = 0;
    int Camera = 0; // written, never read
    int Background = 0;
    int DelayInterval = 100;
    int FontSize = 32;
    QString Audio;
    // "StageMonitor": the monitor the player starts on full screen, without
    // controls or mouse pointer, by number (1 the first) or by name ("HDMI-1");
    // empty: the framed window at "Left", "Top", ...
    QString StageMonitor;
    // What load() refused and replaced by the default, a line each, for the log.
    QStringList refused;

    // Reads every key in the order of the file's table.
    void load(const IniFile& ini);
    // The mode from the four size keys: "Stretch", "16by9", "AsIs", "4by3" are
    // looked at in that order and the last one that is 1 wins.
    PictureSize pictureSize() const;
    void setPictureSize(PictureSize mode);

    // The keys the settings window's Save writes, in its order, all but
    // "Brightadjust" (written last, from "Background darkness:").
    void writeSaveKeys(IniFile& ini) const;
    void writeBounds(IniFile& ini) const;     // at close
    void writeSaveBounds(IniFile& ini) const; // "saveTop", "saveLeft", ...
    void writeBrightAdjust(IniFile& ini) const;
};

// The settings file of the program at this path: velmora.ini beside it when
// the file is already there or the folder is writable and no installed
// prefix's bin/ (installedProgram); otherwise in $XDG_CONFIG_HOME/tavrel/. The slave player keeps a
// file of its own under "slave/" in the same places: it is either a copy of the program in a folder
// "slave" (the old layout) or the program itself started with `slave` set
// (velmora --slave, as tavrel starts it from an installed bin/).
QString velmoraSettingsPath(const QString& programPath, bool slave = false);

// A slave settings file without a "Name" gets the slave's window name
// ("Slave Video"), so a new slave player never takes the main player's name.
void nameSlaveSettings(const QString& path);

// The index of the monitor that "StageMonitor" names among the monitors'
// names (a number counts from 1, a name matches in any case); -1 for none.
int FindStageMonitor(const QStringList& names, const QString& wanted);
