// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

class IniFile;

// Settings read from a file anyone may have edited: a number outside the range
// its key allows, or a text longer than its key allows, is refused and
// replaced by the default, and `refused` gets a line for the log that names
// the key, the value and what was used instead.
void keepInRange(const char* key, int& value, int lowest, int highest, int fallback,
                 QStringList& refused);
void keepShort(const char* key, QString& value, int longest, const QString& fallback,
               QStringList& refused);
// A settings file too large to be one is neither read nor written: true, with
// the line for the log, when `ini` is such a file.
bool refuseTooLarge(const IniFile& ini, QStringList& refused);
