// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/settingrange.h"

#include "common/inifile.h"

// Checks settings already read into variables and corrects them in place: a value within its
// limits, both ends included, stays as it is, otherwise a line is appended to `refused` and the
// fallback is stored. Lines are only added, so one list can gather the results of many checks.
void keepInRange(const char* key, int& value, int lowest, int highest, int fallback,
                 QStringList& refused) {
    if (value >= lowest && value <= highest) return;
    refused << QStringLiteral("Setting %1=%2 refused (%3 to %4): %5 used")
                   .arg(QLatin1String(key))
                   .arg(value)
                   .arg(lowest)
                   .arg(highest)
                   .arg(fallback);
    // Stored last, because the message still needs the refused value.
    value = fallback;
}

void keepShort(const char* key, QString& value, int longest, const QString& fallback,
               QStringList& refused) {
    // The limit counts UTF-16 units, not bytes.
    if (value.size() <= longest) return;
    refused << QStringLiteral("Setting %1 refused (%2 characters, at most %3): \"%4\" used")
                   .arg(QLatin1String(key))
                   .arg(value.size())
                   .arg(longest)
                   .arg(fallback);
    value = fallback;
}

bool refuseTooLarge(const IniFile& ini, QStringList& refused) {
    if (!ini.tooLarge()) return false;
    refused << QStringLiteral("Settings file %1 is larger than 1 MB: not read (the defaults "
                              "are used) and not written")
                   .arg(ini.path());
    return true;
}
