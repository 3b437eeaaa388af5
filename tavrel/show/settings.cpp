// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/settings.h"

#include "common/dialogs.h"
#include "common/programpaths.h"
#include "common/settingrange.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {
// Loads the settings from an ini file, replaces values that cannot be used, and writes part of
// them back at exit. Settings::read takes each key with the field's present value as the fallback,
// checks some values on the spot and ends with checkRanges, which calls checkMsc; the checks
// written here put a line in refused and carry on with a substitute. defaultSettingsPath chooses
// where the ini file lives. The three functions at the end write communication keys straight to
// the ini file and leave the Settings object in use as it is.
const QString S = QStringLiteral("Settings");
}

// A key missing from the file keeps the field's value, so a newly constructed object ends up with
// the defaults, while a second read into a used object keeps the older values.
void Settings::read(const IniFile& ini) {
    // Cleared first, so the list covers this read alone. When refuseTooLarge returns true, no
    // field has been changed yet.
    refused.clear();
    if (refuseTooLarge(ini, refused)) return;
    auto i = [&](const char* key, int& v) { v = ini.readInteger(S, QLatin1String(key), v); };
    auto b = [&](const char* key, bool& v) { v = ini.readBool(S, QLatin1String(key), v); };
    auto s = [&](const char* key, QString& v) {
        // Saved before v is overwritten, so that keepShort still has the earlier value to go back
        // to.
        const QString fallback = v;
        v = ini.readString(S, QLatin1String(key), v);
        keepShort(key, v, MaxText, fallback, refused);
    };
    // Colours are kept in the file as signed integers, hence the conversion to int for the
    // fallback and back to TColor for the result.
    auto c = [&](const char* key, TColor& v) {
        v = TColor(ini.readInteger(S, QLatin1String(key), int(v)));
    };

    // The order follows the program's start-up.
    i("Logging", Logging);
    i("Top", Top);
    i("Left", Left);
    i("Width", Width);
    i("Height", Height);
    c("ClkColor", ClkColor);
    s("Clock", Clock);
    b("Linked", Linked);
    b("AutoOpen", AutoOpen);
    b("TimerDir", TimerDir);
    i("DarkColor", DarkColor);
    b("SetMVol", SetMVol);
    // Unlike the other keys this one has its own section and falls back to an empty name, not to
    // the present value.
    LastCueFile = ini.readString(QStringLiteral("CueFile"), QStringLiteral("Last"), QString());
    keepShort("Last", LastCueFile, MaxText, QString(), refused);
    b("KeepAlive", KeepAlive);
    i("FadeDur", FadeDur);
    i("CueVolume", CueVolume);
    i("VolumeCurve", VolumeCurve);
    i("CueType", CueType);
    i("Advance", Advance);
    c("TextColor", TextColor);
    c("BgndColor", BgndColor);
    s("MidiInPort", MidiInPort);
    s("MidiOutPort", MidiOutPort);
    i("MidiChannel", MidiChannel);
    i("BumpWait", BumpWait);
    i("BufferLen", BufferLen);
    b("Reminder", Reminder);
    b("AutoIncrement", AutoIncrement);
    i("SkinNum", SkinNum);
    i("PlayKey", PlayKey);
    b("AddPgDn", AddPgDn);
    s("Font", Font);
    s("ComPort", ComPort);
    // The three port names are held in upper case, so "net" and "NET" in the file mean the same.
    ComPort = ComPort.toUpper();
    s("VideoPort", VideoPort);
    VideoPort = VideoPort.toUpper();
    s("SlavePort", SlavePort);
    SlavePort = SlavePort.toUpper();
    i("NetPort", NetPort);
    i("LightPort", LightPort);
    i("LightListenPort", LightListenPort);
    i("NetVideo", NetVideo);
    s("AllowedHosts", AllowedHosts);
    b("Tascam", Tascam);
    s("KitDevice", KitDevice);
    i("Runmode", Runmode);
    b("AddControl", AddControl);
    b("Autocolor", Autocolor);
    i("MRUMax", MRUMax);
    i("Device", Device);
    s("AudioOutput", AudioOutput);
    s("JackClientName", JackClientName);
    checkJackClientName();
    i("JackOutputs", JackOutputs);
    // 0 is allowed on its own; 1 is refused just like 9 or a negative number.
    if (JackOutputs != 0 && (JackOutputs < 2 || JackOutputs > 8)) {
        refused << QStringLiteral("JackOutputs %1 refused (0, or 2 to 8): 0 used").arg(JackOutputs);
        JackOutputs = 0;
    }
    b("JackAutoConnect", JackAutoConnect);
    b("TimecodePorts", TimecodePorts);
    s("TimecodeInput", TimecodeInput);
    // Tidied before the comparison, so " LTC " is accepted and kept as "ltc".
    TimecodeInput = TimecodeInput.trimmed().toLower();
    if (TimecodeInput != "auto" && TimecodeInput != "ltc" && TimecodeInput != "mtc") {
        refused << QStringLiteral("TimecodeInput \"%1\" refused (auto, ltc or mtc): \"auto\" used")
                       .arg(TimecodeInput.left(60));
        TimecodeInput = QStringLiteral("auto");
    }
    i("TimecodeTolerance", TimecodeTolerance);
    i("TimecodeFreewheel", TimecodeFreewheel);
    i("BassLevel", BassLevel);
    i("MasterLevel", MasterLevel);
    b("Dimvel", Dimvel);
    i("OSCSend", OSCSend);
    s("OSCHost", OSCHost);
    i("OSCListen", OSCListen);
    s("OSCAddress", OSCAddress);
    i("OSCReply", OSCReply);
    s("MidiSystem", MidiSystem);
    b("MidiCueBanks", MidiCueBanks);
    b("MidiFeedback", MidiFeedback);
    i("MSCDeviceID", MSCDeviceID);
    s("MSCCommandFormat", MSCCommandFormat);
    s("UpdateURL", UpdateURL);
    i("GoGuardMs", GoGuardMs);
    b("PlayingPanel", PlayingPanel);
    i("WebRemotePort", WebRemotePort);
    s("WebRemoteCode", WebRemoteCode);
    s("WebRemoteViewCode", WebRemoteViewCode);
    b("WebRemoteConfirmGo", WebRemoteConfirmGo);
    // Must come after the reads, since it checks the fields and not the file.
    checkRanges();
}

// Numbers past what their key can mean are refused: a port outside 1..65535
// (the listeners take NetPort and NetPort + 1, NetVideo to NetVideo + 3), an
// enumeration past its last choice, a level past 100 %. The clock's format is
// drawn four times a second, so it is kept short.
void Settings::checkRanges() {
    // Supplies the fallbacks: a refused number returns to the program's default, not to the value
    // the field had before the read.
    const Settings d;
    struct Range {
        const char* key;
        int* value;
        int lowest, highest, fallback;
    };
    // The table points into this object, so adding a numeric key takes one row here. The port
    // limits leave room for the listeners' extra ports: 65534 + 1 and 65532 + 3 both end at 65535.
    const Range ranges[] = {
        {"Logging", &Logging, 0, 100, d.Logging},
        {"Width", &Width, 0, 100000, d.Width},
        {"Height", &Height, 0, 100000, d.Height},
        {"Top", &Top, -100000, 100000, d.Top},
        {"Left", &Left, -100000, 100000, d.Left},
        {"DarkColor", &DarkColor, 0, 2, d.DarkColor},
        {"FadeDur", &FadeDur, 0, 36000, d.FadeDur},
        {"CueVolume", &CueVolume, 0, 100, d.CueVolume},
        {"VolumeCurve", &VolumeCurve, 0, 2, d.VolumeCurve},
        {"MidiChannel", &MidiChannel, 1, 16, d.MidiChannel},
        {"BumpWait", &BumpWait, 0, 60000, d.BumpWait},
        {"BufferLen", &BufferLen, 0, 10000, d.BufferLen},
        {"Runmode", &Runmode, 0, 3, d.Runmode},
        {"MRUMax", &MRUMax, 0, 100, d.MRUMax},
        {"Device", &Device, 0, 64, d.Device},
        {"MasterLevel", &MasterLevel, 0, 100, d.MasterLevel},
        {"NetPort", &NetPort, 1, 65534, d.NetPort},
        {"NetVideo", &NetVideo, 1, 65532, d.NetVideo},
        {"LightPort", &LightPort, 0, 65535, d.LightPort},
        {"LightListenPort", &LightListenPort, 1, 65535, d.LightListenPort},
        {"OSCSend", &OSCSend, 1, 65535, d.OSCSend},
        {"OSCListen", &OSCListen, 0, 65535, d.OSCListen},
        {"OSCReply", &OSCReply, 0, 65535, d.OSCReply},
        {"GoGuardMs", &GoGuardMs, 0, 60000, d.GoGuardMs},
        {"MSCDeviceID", &MSCDeviceID, 0, 127, d.MSCDeviceID},
        {"TimecodeTolerance", &TimecodeTolerance, 0, 3000, d.TimecodeTolerance},
        {"TimecodeFreewheel", &TimecodeFreewheel, 0, 300, d.TimecodeFreewheel},
        {"WebRemotePort", &WebRemotePort, 0, 65535, 0}, // refused: the web remote is off
    };
    for (const Range& r : ranges)
        keepInRange(r.key, *r.value, r.lowest, r.highest, r.fallback, refused);
    // A second, tighter limit: read has already held this text to MaxText.
    keepShort("Clock", Clock, 64, d.Clock, refused);
    // Runs after the table, which has already dealt with a device ID outside 0 to 127.
    checkMsc();
}

// Device IDs 112-126 are group numbers, which no device has as its own.
void Settings::checkMsc() {
    // 111 and 127 pass; 112 to 126 become 127.
    if (MSCDeviceID > 111 && MSCDeviceID < 127) {
        refused << QStringLiteral(
                       "MSCDeviceID %1 refused (0 to 111, or 127 for every ID): 127 used")
                       .arg(MSCDeviceID);
        MSCDeviceID = 127;
    }
    if (mscCommandFormat() < 0) {
        refused << QStringLiteral("MSCCommandFormat \"%1\" refused (hexadecimal 01 to 7F, or "
                                  "all): all used")
                       .arg(MSCCommandFormat.left(20));
        MSCCommandFormat = QStringLiteral("all");
    }
}

// Returns the format as a number, 0x7F for "all" in upper or lower case, or -1 when the text is
// neither. The digits are hexadecimal even without a prefix: "10" gives 16, while "80" gives 128,
// is past 0x7F and so returns -1. checkMsc relies on the -1 to refuse the setting.
int Settings::mscCommandFormat() const {
    const QString f = MSCCommandFormat.trimmed();
    if (f.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) return 0x7F;
    bool ok = false;
    const int n = f.toInt(&ok, 16);
    // toInt accepts a leading plus sign, so that is ruled out separately.
    return ok && !f.startsWith('+') && n >= 1 && n <= 0x7F ? n : -1;
}

// JACK takes 1 to 63 bytes without ':' (the port separator); 48 leaves room
// for the MIDI clients' "-midi-out".
void Settings::checkJackClientName() {
    const QString name = JackClientName.trimmed();
    // The length is counted in UTF-8 bytes, not characters: 25 letters "é" take 50 bytes and are
    // refused. With the 9 bytes of "-midi-out" the longest name comes to 57, still within 63.
    // Control characters are refused too.
    const bool fits =
        !name.isEmpty() && name.toUtf8().size() <= 48 && !name.contains(':') &&
        std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; });
    if (fits) {
        // The trimmed form is stored, so spaces around the name do not reach JACK.
        JackClientName = name;
        return;
    }
    refused << QStringLiteral("JackClientName \"%1\" refused (1 to 48 bytes, no ':'): "
                              "\"tavrel\" used")
                   .arg(JackClientName.left(60));
    JackClientName = QStringLiteral("tavrel");
}

// Writes only the keys named here. A setting that read loads but this method does not list keeps
// whatever the file holds, so a new setting that changes while the program runs needs a line in
// both methods.
void Settings::writeAtExit(IniFile& ini, const ExitState& state) const {
    auto i = [&](const char* key, int v) { ini.writeInteger(S, QLatin1String(key), v); };
    auto b = [&](const char* key, bool v) { ini.writeBool(S, QLatin1String(key), v); };
    auto s = [&](const char* key, const QString& v) { ini.writeString(S, QLatin1String(key), v); };

    // Otherwise the file keeps the position and size it had.
    if (state.normalWindow) {
        i("Top", Top);
        i("Left", Left);
        i("Width", Width);
        i("Height", Height);
    }
    ini.writeString(QStringLiteral("CueFile"), QStringLiteral("Last"), LastCueFile);
    i("Clkcolor", int(ClkColor));
    b("AutoOpen", AutoOpen);
    b("TimerDir", TimerDir);
    b("Linked", Linked);
    b("AddPgDn", AddPgDn);
    b("AutoIncrement", AutoIncrement);
    i("DarkColor", DarkColor);
    b("KeepAlive", KeepAlive);
    b("SetMVol", SetMVol);
    i("MasterLevel", MasterLevel);
    if (Runmode != 2) i("PlayKey", PlayKey); // Num Pad mode forces Enter without keeping it
    i("VolumeCurve", VolumeCurve);
    s("MidiInPort", MidiInPort);
    s("MidiOutPort", MidiOutPort);
    s("ComPort", ComPort);
    b("Tascam", Tascam);
    i("RunMode", Runmode);
    i("SkinNum", SkinNum);
    s("Font", Font);
    b("Reminder", Reminder);
}

// Names the ini file after the program, without its last extension: "tavrel.exe" gives
// "tavrel.ini". The program's own folder is tried first, then a tavrel folder under the user's
// configuration folder, which is created if needed.
QString defaultSettingsPath(const QString& programPath) {
    const QFileInfo program(programPath);
    const QString beside = program.absolutePath() + '/' + program.completeBaseName() + ".ini";
    // An ini file already beside the program wins even in an installed or read-only folder.
    // Without one, the folder must be writable and not count as an installed program's.
    if (QFileInfo::exists(beside) || (QFileInfo(program.absolutePath()).isWritable() &&
                                      !installedProgram(program.absolutePath())))
        return beside;
    // Qt returns an empty string when it cannot determine the location; the usual folder under the
    // home directory then takes its place.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) config = QDir::homePath() + "/.config";
    const QString folder = config + "/tavrel";
    QDir().mkpath(folder);
    return folder + '/' + program.completeBaseName() + ".ini";
}

namespace {
// Offers only Ok and ignores the answer: the callers write their keys in any case.
void warnNextRestart(const QString& text) {
    ShowMessage(QStringLiteral("Communications Change     "), text, DialogKind::Warning, Ok);
}
} // namespace

// Changes the file alone; the new name reaches a Settings object, in upper case, when read next
// runs.
void inifileupdate(IniFile& ini, const QString& slavePort) {
    warnNextRestart(QStringLiteral(
        "Changes to Slave Video communications will be effective at the next restart."));
    ini.writeString(S, QStringLiteral("SlavePort"), slavePort);
}

void iniMainVideo(IniFile& ini, const QString& videoPort) {
    warnNextRestart(
        QStringLiteral("Changes to Video communications will be effective at the next restart."));
    ini.writeString(S, QStringLiteral("VideoPort"), videoPort);
}

// Two keys belong together here: VideoPort holds the word NET in place of a port name, and NetPort
// holds the number. checkRanges applies the limits to that number at the next read.
void iniMainVideoPort(IniFile& ini, int netPort) {
    warnNextRestart(
        QStringLiteral("Changes to Video communications will be effective at the next restart."));
    ini.writeString(S, QStringLiteral("VideoPort"), QStringLiteral("NET"));
    ini.writeInteger(S, QStringLiteral("NetPort"), netPort);
}
