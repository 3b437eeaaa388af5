// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/writelog.h"

#include "common/inifile.h"
#include "common/safefile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTime>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<int> logLevel{0};
QMutex logMutex;
QString logFolder;     // guarded by logMutex
QDate dateWritten;     // the date of this process's last date line
QString folderWritten; // and the folder of the log it went to
qint64 rotateBytes = LogRotateBytes;
int copyToStderr = -1; // -1: not decided yet

bool wantsStderr() {
    const QByteArray env = qgetenv("TAVREL_LOG_STDERR");
    if (!env.isEmpty()) return env != "0";
    return ::isatty(STDERR_FILENO) == 1;
}

// The log's file in its folder (the current one while none is set).
QString inFolder(const QString& name) {
    return logFolder.isEmpty() ? name : logFolder + '/' + name;
}

// A full log is kept as the one old copy; true when it was.
bool rotateIfFull() {
    const QString log = inFolder(QStringLiteral("LogFile.txt"));
    if (QFile(log).size() < rotateBytes) return false;
    const QString old = inFolder(QStringLiteral("LogFile.1.txt"));
    QFile::remove(old);
    return QFile::rename(log, old);
}

QString stamped(const QTime& time, const QString& text) {
    const QString line =
        text.size() <= LogLineMax
            ? text
            : text.left(LogLineMax) +
                  QStringLiteral("... (%1 characters left out)").arg(text.size() - LogLineMax);
    return time.toString(QStringLiteral("hh:mm:ss.zzz")) + " - " + line + '\n';
}
} // namespace

void SetLogFolder(const QString& folder) {
    QMutexLocker lock(&logMutex);
    logFolder = folder;
}

QString LogFolder() {
    QMutexLocker lock(&logMutex);
    return logFolder;
}

QString LogFolderFile(const QString& name) {
    const QString folder = LogFolder();
    return folder.isEmpty() ? name : folder + '/' + name;
}

QString DefaultStateFolder(const QString& program) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    return state + '/' + program;
}

QString UseLogFolder(const QString& settingsPath, const QString& program, QString* error) {
    QString folder = IniFile(settingsPath)
                         .readString(QStringLiteral("Settings"), QStringLiteral("LogFolder"), {})
                         .trimmed();
    if (folder.isEmpty()) folder = DefaultStateFolder(program);
    folder = QDir::cleanPath(
        QFileInfo(QFileInfo(settingsPath).absoluteDir(), folder).absoluteFilePath());
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        if (error) *error = QStringLiteral("cannot make the log folder ") + folder;
        return {};
    }
    SetLogFolder(folder);
    return folder;
}

void SetLogLevel(int level) {
    logLevel = level;
}
int LogLevel() {
    return logLevel;
}

// The date line opens the log of each start, of each folder the log is in
// (the current folder while none is set), of each day and of each new file.
void WriteLog(const QString& text) {
    QMutexLocker lock(&logMutex);
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = logFolder.isEmpty() ? QDir::currentPath() : logFolder;
    const bool rotated = rotateIfFull();
    QString lines;
    if (rotated || now.date() != dateWritten || folder != folderWritten)
        lines = stamped(now.time(), "Log of " + now.date().toString(Qt::ISODate));
    lines += stamped(now.time(), text);
    const QByteArray bytes = lines.toUtf8();
    if (copyToStderr < 0) copyToStderr = wantsStderr() ? 1 : 0;
    if (copyToStderr) std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // A line that cannot be written whole is cut back.
    if (SafeFile::append(inFolder(QStringLiteral("LogFile.txt")), bytes).isEmpty()) {
        dateWritten = now.date();
        folderWritten = folder;
    }
}

void ResetLogForTests(qint64 bytes) {
    QMutexLocker lock(&logMutex);
    dateWritten = QDate();
    folderWritten.clear();
    rotateBytes = bytes > 0 ? bytes : LogRotateBytes;
    copyToStderr = -1;
}
