// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Cue files store paths in lower case and often come from Windows machines
// ("sounds\thunder.wav"). On a case-sensitive file system the file on disk may
// be "Sounds/Thunder.WAV". FindFileNoCase returns the existing file that the
// stored path names: the path itself when it exists, else the path with "\"
// read as a folder separator and every component matched without regard to
// case. Relative paths resolve against `base` (the current folder when empty).
// Returns an empty text when no such file exists.
QString FindFileNoCase(const QString& path, const QString& base = QString());

inline bool FileExistsNoCase(const QString& path) {
    return !FindFileNoCase(path).isEmpty();
}
