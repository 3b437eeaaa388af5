// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/programpaths.h"

#include <QDir>
#include <QFileInfo>

#ifndef TAVREL_DOC_FROM_BIN
// Locates the manual beside the program or in the documentation folder, and tells an installed
// program by which of the two was found.
#define TAVREL_DOC_FROM_BIN "../share/doc/tavrel"
#endif

QString manualPath(const QString& programFolder) {
    const QString name = QStringLiteral("tavrel-manual.html");
    const QString beside = programFolder + '/' + name;
    if (QFileInfo(beside).isFile()) return beside;
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("/" TAVREL_DOC_FROM_BIN "/") + name);
    if (QFileInfo(installed).isFile()) return installed;
    return beside; // named in the "not found" message
}

// With no manual in either place manualPath() returns the path beside the program, so the answer
// is false.
bool installedProgram(const QString& programFolder) {
    return manualPath(programFolder) != programFolder + QStringLiteral("/tavrel-manual.html");
}
