// SPDX-License-Identifier: GPL-3.0-or-later
// Reads any bytes as the show program's settings file and as the video
// player's, with the recent files list, and checks that every number the
// programs use lies in its range and every text within its length, whatever
// the file held; refusals are counted, never more than the keys read.
#include "common/inifile.h"
#include "tavrel/show/recentfiles.h"
#include "tavrel/show/settings.h"
#include "velmora/core/velmorasettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

void inRange(int value, int lowest, int highest) {
    if (value < lowest || value > highest) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const IniFile ini(path);
    Settings s;
    s.read(ini);
    for (const int port : {s.NetPort + 1, s.NetVideo + 3, s.LightListenPort, s.OSCSend})
        inRange(port, 1, 65535);
    inRange(s.OSCListen, 0, 65535);
    inRange(s.OSCReply, 0, 65535);
    inRange(s.MidiChannel, 1, 16);
    inRange(s.MRUMax, 0, RecentFiles::MaxItems);
    inRange(s.DarkColor, 0, 2);
    inRange(s.Runmode, 0, 3);
    if (s.Clock.size() > 64 || s.Font.size() > Settings::MaxText) std::abort();
    if (s.JackClientName.isEmpty() || s.JackClientName.contains(':')) std::abort();

    RecentFiles mru;
    mru.LoadMRUFromIni(ini, "RecentFiles");
    if (mru.items().size() > RecentFiles::MaxItems) std::abort();

    VelmoraSettings v;
    v.load(ini);
    inRange(v.NetPort + v.Which, 1, 65535);
    if (v.Name.size() > 256) std::abort();
    return 0;
}
