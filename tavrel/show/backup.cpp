// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/backup.h"

#include "common/safefile.h"
#include "tavrel/show/cuefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace CueBackup {

namespace {
// Makes dated copies of a cue file and thins out the older ones. makeCopy lists the copies already
// there, writes the new one through SafeFile and only then deletes, so a failed write costs no old
// copy. copyName and existingCopies build on the same folder and base name, which is how a copy
// written by one is found by the other.
QString folderFor(const QFileInfo& info, const QString& folder) {
    return folder.isEmpty() ? info.absolutePath() : QDir(folder).absolutePath();
}
} // namespace

QString baseName(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive) ? fileName.chopped(4)
                                                                         : fileName;
}

QString copyName(const QString& cuePath, const QDateTime& when, const QString& folder) {
    const QFileInfo info(cuePath);
    return folderFor(info, folder) + '/' + baseName(info.fileName()) +
           when.toString(QStringLiteral("yyMMddHHmmss")) + ".cue";
}

QStringList existingCopies(const QString& cuePath, const QString& folder) {
    const QFileInfo info(cuePath);
    const QString where = folderFor(info, folder);
    // The base name is escaped, since a dot or bracket in it would otherwise act as pattern
    // syntax.
    const QRegularExpression pattern('^' + QRegularExpression::escape(baseName(info.fileName())) +
                                     "\\d{12}\\.cue$");
    QStringList copies;
    // The stamp has a fixed width and starts with the year, so name order is also age order.
    const QStringList names = QDir(where).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (pattern.match(name).hasMatch() && where + '/' + name != info.absoluteFilePath())
            copies << where + '/' + name;
    return copies;
}

QString makeCopy(const QString& cuePath, const QDateTime& when, QString* failure,
                 const QString& folder) {
    const auto fail = [failure](const QString& why) {
        if (failure) *failure = why;
        return QString();
    };
    // The size is checked first because the whole file is read into memory below.
    if (CueFile::tooLarge(cuePath)) return fail(cuePath + " is too large to be a show");
    // Listed before the new copy is written. With four older copies, the loop below removes
    // entries 0 and 1 and keeps 2 and 3.
    const QStringList older = existingCopies(cuePath, folder);
    const QString target = copyName(cuePath, when, folder);
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(cuePath).absoluteFilePath())
        return fail("the copy would replace the Cue file itself");
    QFile source(cuePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail("Could not read " + cuePath + ": " + source.errorString());
    const QByteArray bytes = source.readAll();
    source.close();
    // A copy made in the same second is replaced.
    if (const QString why = SafeFile::write(target, bytes); !why.isEmpty()) return fail(why);
    // Keep the two newest older copies beside the new one.
    for (qsizetype i = 0; i + 2 < older.size(); ++i)
        if (older[i] != target) QFile::remove(older[i]);
    return target;
}

} // namespace CueBackup
