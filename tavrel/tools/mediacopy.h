// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Copies a file into a folder under its own name (or `targetName`), so that
// the name never holds a half-written file: the bytes go to a hidden
// temporary file in the target folder, which is synced and then renamed over
// the name (an existing file of that name is replaced); the folder is synced.
// Returns an empty text on success, else what failed and why ("Could not read
// /media/a.wav: No such file or directory"); nothing is left behind then.
QString copyIntoFolder(const QString& source, const QString& folder,
                       const QString& targetName = QString());
