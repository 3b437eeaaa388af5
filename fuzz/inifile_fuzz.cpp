// SPDX-License-Identifier: GPL-3.0-or-later
// Reads any bytes as a settings file, then writes a key and checks that the
// value reads back and that other keys kept their values.
#include "common/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    IniFile ini(path);
    const QString before = ini.readString("Other", "Key", "<none>");
    const int number = ini.readInteger("Settings", "NetPort", 5065);
    (void)ini.readBool("settings", "linked", true);
    (void)ini.readSection("RecentFiles");
    (void)number;

    if (!ini.writeString("Settings", "Written", "value 1")) return 0;
    if (ini.readString("settings", "written", "") != "value 1") std::abort();
    if (ini.readString("Other", "Key", "<none>") != before) std::abort();
    ini.eraseSection("Settings");
    if (ini.sectionExists("Settings")) std::abort();
    return 0;
}
