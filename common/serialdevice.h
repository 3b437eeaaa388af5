// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

class IniFile;

// The serial device for a "COMn" name: [SerialPorts] COMn=/dev/... in the
// settings file, else /dev/ttyS(n-1). Both programs map their serial links so.
QString serialDeviceFor(const IniFile& ini, const QString& comName);
