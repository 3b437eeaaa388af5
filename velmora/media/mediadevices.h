// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

// The capture devices named videoN in devDir, in number order, as
// "name (devDir/videoN)" with the name from sysDir/videoN/name, or the bare
// path when there is none. MediaVideoInputs() is this on /dev and
// /sys/class/video4linux.
QStringList VideoInputsIn(const QString& devDir, const QString& sysDir);
