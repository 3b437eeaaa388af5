// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/serialdevice.h"

#include "common/inifile.h"

// A mapping in the settings wins as it stands; otherwise the number after the first three
// characters counts, so COM3 gives /dev/ttyS2.
QString serialDeviceFor(const IniFile& ini, const QString& comName) {
    const QString mapped = ini.readString(QStringLiteral("SerialPorts"), comName, QString());
    if (!mapped.isEmpty()) return mapped;
    bool ok = false;
    const int n = comName.mid(3).toInt(&ok);
    if (!ok || n < 1) return comName;
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}
