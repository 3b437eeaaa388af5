#pragma once
#include <QString>

// Where a program finds the files that come with it. In a build folder they
// lie beside the program (bin/); in an installed prefix under
// <prefix>/share/doc/tavrel/, found from the program's own folder
// (<prefix>/bin), so a package installed anywhere finds them.
QString manualPath(const QString& programFolder);
