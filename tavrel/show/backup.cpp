// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/backup.h"

#include "common/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace CueBackup {

namespace {
QString baseName(const QFileInfo& info) {
    return info.fileName().section('.', 0, 0);
}
} // namespace

QString copyName(const QString& cuePath, const QDateTime& when) {
    const QFileInfo info(cuePath);
    return info.absolutePath() + '/' + baseName(info) +
           when.toString(QStringLiteral("yyMMddHHmmss")) + ".cue";
}

QStringList existingCopies(const QString& cuePath) {
    const QFileInfo info(cuePath);
    const QRegularExpression pattern('^' + QRegularExpression::escape(baseName(info)) +
                                     "\\d{12}\\.cue$");
    QStringList copies;
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (pattern.match(name).hasMatch() && name != info.fileName())
            copies << info.absolutePath() + '/' + name;
    return copies;
}

QString makeCopy(const QString& cuePath, const QDateTime& when, QString* failure) {
    const auto fail = [failure](const QString& why) {
        if (failure) *failure = why;
        return QString();
    };
    const QStringList older = existingCopies(cuePath);
    const QString target = copyName(cuePath, when);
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
