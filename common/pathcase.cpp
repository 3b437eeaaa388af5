// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/pathcase.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Finds an existing file by walking its path from the top and matching one component at a time, an
// exact name before one that differs in case. Each matched entry is the folder searched for the
// next part, and the first part without a match ends the search.
QString matchEntry(const QString& folder, const QString& name) {
    if (QFileInfo::exists(folder + '/' + name)) return name;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    return {};
}

} // namespace

QString FindFileNoCase(const QString& path, const QString& base) {
    if (path.isEmpty() || path.contains(QChar(0))) return {}; // no file has such a name
    const QString baseDir = base.isEmpty() ? QDir::currentPath() : base;
    QString full = QDir::isAbsolutePath(path) ? path : baseDir + '/' + path;
    // Tried before any change, since a backslash is a legal character in a Unix file name.
    if (QFileInfo(full).isFile()) return full;

    QString normal = path;
    normal.replace('\\', '/');
    full = QDir::cleanPath(QDir::isAbsolutePath(normal) ? normal : baseDir + '/' + normal);
    const QStringList parts = full.split('/', Qt::SkipEmptyParts);
    // An absolute path starts empty, so adding "/" and "home" gives "/home"; a relative base
    // starts at ".".
    QString resolved = full.startsWith('/') ? QString() : QStringLiteral(".");
    for (const QString& part : parts) {
        const QString entry = matchEntry(resolved.isEmpty() ? QStringLiteral("/") : resolved, part);
        if (entry.isEmpty()) return {};
        resolved += '/' + entry;
    }
    return QFileInfo(resolved).isFile() ? resolved : QString();
}
