// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/velmorasettings.h"

#include "common/inifile.h"
#include "common/programpaths.h"
#include "common/settingrange.h"
#include "common/videoprotocol.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The one ini section used by load(), the writers and nameSlaveSettings().
const QString S = QStringLiteral("Settings");
}

// Most members serve as their own default, so a missing key keeps the present value; the bounds,
// Which and the picture flags use fixed defaults instead. Afterwards the checks replace values out
// of range and note them in refused, which start() logs.
void VelmoraSettings::load(const IniFile& ini) {
    refused.clear();
    // A refused file leaves every setting as it was; only the list of refusals is new.
    if (refuseTooLarge(ini, refused)) return;
    auto i = [&](const char* key, int def) { return ini.readInteger(S, key, def); };
    auto b = [&](const char* key, bool def) { return ini.readBool(S, key, def); };
    auto s = [&](const char* key, const QString& def) { return ini.readString(S, key, def); };
    Name = s("Name", Name);
    Bounds = QRect(i("Left", 235), i("Top", 117), i("Width", 480), i("Height", 370));
    SaveBounds =
        QRect(i("SaveLeft", 235), i("SaveTop", 117), i("SaveWidth", 480), i("SaveHeight", 370));
    // The transport is compared exactly with "NONE" and "NET" elsewhere, so "net" in the file must
    // become upper case.
    ComPort = s("ComPort", ComPort).toUpper();
    TimePosition = b("TimePosition", TimePosition);
    TimerInterval = i("TimerInterval", TimerInterval);
    MaxBright = i("MaxBright", MaxBright);
    MaxVolume = i("MaxVolume", MaxVolume);
    FadeAdjust = i("FadeAdjust", FadeAdjust);
    BrightAdjust = i("BrightAdjust", BrightAdjust);
    Logging = i("Logging", Logging);
    NetPort = i("NetPort", NetPort);
    NetRemote = b("NetRemote", NetRemote);
    // Without NetRemote a stored number is ignored and counts as 0.
    Which = NetRemote ? i("Which", 0) : 0;
    Stretch = b("Stretch", false);
    SixteenByNine = b("16by9", false);
    AsIs = b("AsIs", true);
    FourByThree = b("4by3", false);
    AutoConnect = b("AutoConnect", AutoConnect);
    SendExcept = b("SendExcept", SendExcept);
    SameSize = b("SameSize", SameSize);
    NetAddr = s("NetAddr", NetAddr);
    Vignette = s("Vignette", Vignette);
    LiveFeed = i("LiveFeed", LiveFeed);
    Background = i("Background", Background);
    DelayInterval = i("DelayInterval", DelayInterval);
    FontSize = i("FontSize", FontSize);
    Audio = s("Audio", Audio);
    StageMonitor = s("StageMonitor", StageMonitor).trimmed();
    // The port the host listens on, the same check as the host's: both fall
    // back to the default alike and still meet.
    const VelmoraSettings d;
    keepInRange("NetPort", NetPort, 1, 65532, d.NetPort, refused);
    keepInRange("Which", Which, 0, 3, 0, refused);
    keepInRange("Logging", Logging, 0, 100, d.Logging, refused);
    keepInRange("TimerInterval", TimerInterval, 1, 10000, d.TimerInterval, refused);
    keepInRange("DelayInterval", DelayInterval, 0, 10000, d.DelayInterval, refused);
    keepInRange("FontSize", FontSize, 1, 1000, d.FontSize, refused);
    keepShort("Name", Name, 256, d.Name, refused);
    keepShort("NetAddr", NetAddr, 256, d.NetAddr, refused);
    keepShort("Vignette", Vignette, 4096, d.Vignette, refused);
    keepShort("Audio", Audio, 4096, d.Audio, refused);
    keepShort("StageMonitor", StageMonitor, 256, d.StageMonitor, refused);
}

// Gives an index into names, or -1 for no match. A number counts from 1: with two names "2" gives
// 1, while "0" and "3" give -1. Text that reads as a number is never compared with the names, so a
// monitor called "2" cannot be chosen by name. Of equal names the first wins.
int FindStageMonitor(const QStringList& names, const QString& wanted) {
    const QString w = wanted.trimmed();
    if (w.isEmpty()) return -1;
    bool number = false;
    const int n = w.toInt(&number);
    if (number) return n >= 1 && n <= names.size() ? n - 1 : -1;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(w, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Several flags can be on in a file, and the last test that holds wins: 4by3, then AsIs, 16by9 and
// Stretch. As load() takes a missing AsIs as true, a file with only 16by9 on still gives AsIs. No
// flag at all gives AsIs too.
PictureSize VelmoraSettings::pictureSize() const {
    PictureSize mode = PictureSize::AsIs;
    if (Stretch) mode = PictureSize::Stretch;
    if (SixteenByNine) mode = PictureSize::SixteenByNine;
    if (AsIs) mode = PictureSize::AsIs;
    if (FourByThree) mode = PictureSize::FourByThree;
    return mode;
}

// Sets all four flags together, so a new choice also clears the old one, which could otherwise win
// in pictureSize().
void VelmoraSettings::setPictureSize(PictureSize mode) {
    Stretch = mode == PictureSize::Stretch;
    SixteenByNine = mode == PictureSize::SixteenByNine;
    AsIs = mode == PictureSize::AsIs;
    FourByThree = mode == PictureSize::FourByThree;
}

// Writes only what the settings window's Save covers. Name, Logging, MaxBright, MaxVolume,
// FontSize and StageMonitor are read by load() but not written here, so what the file holds for
// them stays.
void VelmoraSettings::writeSaveKeys(IniFile& ini) const {
    ini.writeString(S, "ComPort", ComPort);
    ini.writeBool(S, "TimePosition", TimePosition);
    ini.writeInteger(S, "TimerInterval", TimerInterval);
    ini.writeBool(S, "Stretch", Stretch);
    ini.writeBool(S, "16by9", SixteenByNine);
    ini.writeBool(S, "AsIs", AsIs);
    ini.writeBool(S, "4by3", FourByThree);
    ini.writeBool(S, "AutoConnect", AutoConnect);
    ini.writeBool(S, "NetRemote", NetRemote);
    ini.writeInteger(S, "Which", Which);
    ini.writeInteger(S, "Camera", Camera);
    ini.writeInteger(S, "LiveFeed", Camera); // the camera chosen, used from the next start
    ini.writeBool(S, "SendExcept", SendExcept);
    ini.writeBool(S, "SameSize", SameSize);
    ini.writeString(S, "NetAddr", NetAddr);
    ini.writeString(S, "Vignette", Vignette);
    ini.writeInteger(S, "NetPort", NetPort);
    ini.writeInteger(S, "DelayInterval", DelayInterval);
    ini.writeString(S, "Audio", Audio);
}

// Stores width and height, as load() builds the rectangle from them; QRect's right() is left +
// width - 1 and would not fit.
void VelmoraSettings::writeBounds(IniFile& ini) const {
    ini.writeInteger(S, "Top", Bounds.top());
    ini.writeInteger(S, "Left", Bounds.left());
    ini.writeInteger(S, "Width", Bounds.width());
    ini.writeInteger(S, "Height", Bounds.height());
}

void VelmoraSettings::writeSaveBounds(IniFile& ini) const {
    ini.writeInteger(S, "saveTop", SaveBounds.top());
    ini.writeInteger(S, "saveLeft", SaveBounds.left());
    ini.writeInteger(S, "saveWidth", SaveBounds.width());
    ini.writeInteger(S, "saveHeight", SaveBounds.height());
}

// Kept apart from writeSaveKeys() because destroy() writes the brightness without the other Save
// keys, and Save converts it only after those are written.
void VelmoraSettings::writeBrightAdjust(IniFile& ini) const {
    ini.writeInteger(S, "Brightadjust", BrightAdjust);
}

// Prefers an ini file near the program and falls back to the user's configuration folder. A slave
// started outside a "slave" folder uses one below the program; all others look beside it. For
// /usr/bin/velmora as a slave, with no file there and no right to write, the result is normally
// ~/.config/tavrel/slave/velmora.ini. Folders may be created on the way, the file itself is not.
QString velmoraSettingsPath(const QString& programPath, bool slave) {
    const QFileInfo program(programPath);
    QString folder = program.absolutePath();
    const QString file = program.completeBaseName() + ".ini";
    const bool inSlaveFolder = QFileInfo(folder).fileName() == QLatin1String("slave");
    // An installed program counts as not writable even if the user could write there.
    const bool writable = QFileInfo(folder).isWritable() && !installedProgram(folder);
    if (slave && !inSlaveFolder) {
        const QString own = folder + QStringLiteral("/slave");
        // An existing file is used even in a folder that cannot be written; a new one is placed
        // here only if it can.
        if (QFileInfo::exists(own + '/' + file) || writable) {
            QDir().mkpath(own);
            return own + '/' + file;
        }
    } else {
        const QString beside = folder + '/' + file;
        if (QFileInfo::exists(beside) || writable) return beside;
    }
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) config = QDir::homePath() + "/.config";
    QString target = config + "/tavrel";
    // A program that lies in a "slave" folder gets the slave's settings even without the slave
    // argument.
    if (slave || inSlaveFolder) target += "/slave";
    QDir().mkpath(target);
    return target + '/' + file;
}

// start() takes the bus name from this key, so this must run before it to have an effect. A name
// already in the file is kept, even an empty one.
void nameSlaveSettings(const QString& path) {
    IniFile ini(path);
    if (!ini.keyExists(S, QStringLiteral("Name")))
        ini.writeString(S, QStringLiteral("Name"),
                        QLatin1String(VideoProtocol::SlavePlayerCaption));
}
