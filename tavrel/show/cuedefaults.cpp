// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuedefaults.h"

#include "common/dialogs.h"
#include "common/inifile.h"
#include "common/numeric.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/settings.h"
#include "tavrel/show/show.h"

#include <algorithm>

namespace {

// Carries the cue-add defaults between the running settings, the editable texts and the settings
// file, and can set one device on a whole show. from() turns the settings into texts, problem()
// checks the OSC fields, and save() parses the texts back, updating Settings before it writes the
// same values to the ini file. setCardOfEveryCue works on the show's records instead and leaves
// the defaults alone.
const QString S = QStringLiteral("Settings");

// Blank text and text that ParseInt rejects both give `empty`.
int numberOr(const QString& text, int empty) {
    const QString t = text.trimmed();
    return t.isEmpty() ? empty : ParseInt(t).value_or(empty);
}

bool isPort(const QString& text) {
    const auto port = ParseInt(text.trimmed());
    return port && *port >= 1 && *port <= 65535;
}

} // namespace

CueDefaults CueDefaults::from(const Settings& s) {
    CueDefaults d;
    d.globalFade = QString::number(s.FadeDur);
    d.volume = QString::number(s.CueVolume);
    d.advWait = QString::number(s.BumpWait);
    d.cueType = s.CueType;
    d.advance = s.Advance;
    // Device counts from 1 and the list from 0: Device 3 is index 2, and save() adds the 1 again.
    // Device 0 also becomes index 0, so it is saved as 1.
    d.deviceIndex = std::max(s.Device - 1, 0);
    d.textColor = s.TextColor;
    d.bgndColor = s.BgndColor;
    d.addControl = s.AddControl;
    d.autoColor = s.Autocolor;
    d.sendIp = s.OSCHost;
    d.sendPort = QString::number(s.OSCSend);
    d.listenPort = QString::number(s.OSCListen);
    return d;
}

// The first problem found is the one reported: send port, listen port, then address.
std::optional<QString> CueDefaults::problem() const {
    if (!isPort(sendPort)) return "\"" + sendPort + "\" is not a port number for Send Port.";
    if (!isPort(listenPort)) return "\"" + listenPort + "\" is not a port number for Listen Port.";
    if (sendIp.trimmed().isEmpty()) return QStringLiteral("Send IP needs an address.");
    return std::nullopt;
}

void CueDefaults::save(Settings& s, IniFile& ini) const {
    s.FadeDur = numberOr(globalFade, 5);
    s.CueVolume = numberOr(volume, 100);
    // The floor applies to typed values too: "4" is saved as 10, "250" stays 250.
    s.BumpWait = std::max(numberOr(advWait, 10), 10);
    s.CueType = cueType;
    s.Advance = advance;
    s.Device = deviceIndex + 1;
    s.TextColor = textColor;
    s.BgndColor = bgndColor;
    s.AddControl = addControl;
    s.Autocolor = autoColor;
    ini.writeInteger(S, QStringLiteral("CueType"), s.CueType);
    ini.writeInteger(S, QStringLiteral("Advance"), s.Advance);
    ini.writeInteger(S, QStringLiteral("FadeDur"), s.FadeDur);
    ini.writeInteger(S, QStringLiteral("CueVolume"), s.CueVolume);
    ini.writeInteger(S, QStringLiteral("Device"), s.Device);
    ini.writeInteger(S, QStringLiteral("TextColor"), int(s.TextColor));
    ini.writeInteger(S, QStringLiteral("BgndColor"), int(s.BgndColor));
    ini.writeInteger(S, QStringLiteral("BumpWait"), s.BumpWait);
    ini.writeBool(S, QStringLiteral("AddControl"), s.AddControl);
    ini.writeBool(S, QStringLiteral("Autocolor"), s.Autocolor);
    // Once problem() has passed, both ports parse; the fallback merely keeps the old port
    // otherwise.
    s.OSCSend = ParseInt(sendPort.trimmed()).value_or(s.OSCSend);
    s.OSCListen = ParseInt(listenPort.trimmed()).value_or(s.OSCListen);
    s.OSCHost = sendIp.trimmed();
    ini.writeInteger(S, QStringLiteral("OSCSend"), s.OSCSend);
    ini.writeInteger(S, QStringLiteral("OSCListen"), s.OSCListen);
    ini.writeString(S, QStringLiteral("OSCHost"), s.OSCHost);
}

bool setCardOfEveryCue(Show& show, int deviceIndex) {
    try {
        // The backup comes before the rewrite, and a CueFileError from any of these steps ends in
        // the same handler.
        show.dobackup();
        std::vector<CueRecord> all = show.file().readAll();
        for (CueRecord& r : all)
            r.Card = QString::number(deviceIndex);
        show.file().rewrite(all);
    } catch (const CueFileError& e) {
        // Read again even after a failure, because rewrite() can throw when the new show is
        // already in place.
        show.ReadCues(show.cueFilePath());
        ShowCueFileError(e);
        return false;
    }
    show.ReadCues(show.cueFilePath());
    return true;
}
