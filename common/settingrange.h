// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

// Settings read from a file anyone may have edited: a number outside the range
// its key allows, or a text longer than its key allows, is refused and
// replaced by the default, and `refused` gets a line for the log that names
// the key, the value and what was used instead.
void keepInRange(const char* key, int& value, int lowest, int highest, int fallback,
                 QStringList& refused);
void keepShort(const char* key, QString& value, int longest, const QString& fallback,
               QStringList& refused);
