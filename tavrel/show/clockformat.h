// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QTime>

// The clock's display format (settings key Clock), written as the operator
// knows it: "h"/"hh" hours, "n"/"nn" or "m"/"mm" minutes, "s"/"ss" seconds,
// "z"/"zzz" milliseconds, "ampm" (AM/PM), "am/pm" and "a/p" (in the case
// written), quoted text as it is; other characters appear as they are. With an
// am/pm part the hours count 1..12.
QString FormatClock(const QString& format, const QTime& time);
