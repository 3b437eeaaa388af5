// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/findfiles.h"

#include <QDir>

// Appends one folder's matching files, then calls itself on each subfolder with the same list, so
// a folder's own files come before those below it.
void FindFiles(QStringList& files, const QString& startDir, const QString& fileMask,
               bool exactCase) {
    QDir dir(startDir);
    dir.setNameFilters({fileMask});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System |
                  (exactCase ? QDir::CaseSensitive : QDir::Filters()));
    dir.setSorting(QDir::Name);
    for (const QString& name : dir.entryList())
        files << dir.filePath(name);

    // A fresh QDir keeps the file mask off the folder names; skipping links prevents endless
    // recursion through a link to a parent.
    const QStringList subfolders =
        QDir(startDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& sub : subfolders)
        if (!sub.startsWith('.')) FindFiles(files, dir.filePath(sub), fileMask, exactCase);
}
