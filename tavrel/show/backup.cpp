#include "tavrel/show/backup.h"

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

QString makeCopy(const QString& cuePath, const QDateTime& when) {
    const QStringList older = existingCopies(cuePath);
    const QString target = copyName(cuePath, when);
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(cuePath).absoluteFilePath()) return {};
    QFile::remove(target); // a copy made in the same second is replaced
    if (!QFile::copy(cuePath, target)) return {};
    // Keep the two newest older copies beside the new one.
    for (qsizetype i = 0; i + 2 < older.size(); ++i)
        if (older[i] != target) QFile::remove(older[i]);
    return target;
}

} // namespace CueBackup
