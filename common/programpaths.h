// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Where a program finds the files that come with it. In a build folder they
// lie beside the program (bin/); in an installed prefix under
// <prefix>/share/doc/tavrel/, found from the program's own folder
// (<prefix>/bin), so a package installed anywhere finds them.
QString manualPath(const QString& programFolder);

// True when the program sits in an installed prefix (<prefix>/bin with the
// manual in <prefix>/share/doc/tavrel and not beside it): its folder belongs
// to the system, and settings files go to the user's configuration folder
// even where the folder could be written (root).
bool installedProgram(const QString& programFolder);
