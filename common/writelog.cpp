// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/writelog.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTime>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<int> logLevel{0};
QMutex logMutex;
QDate dateWritten;     // the date of this process's last date line
QString folderWritten; // and the folder of the log it went to
qint64 rotateBytes = LogRotateBytes;
int copyToStderr = -1; // -1: not decided yet

const QString LogName = QStringLiteral("LogFile.txt");
const QString OldLogName = QStringLiteral("LogFile.1.txt");

bool wantsStderr() {
    const QByteArray env = qgetenv("TAVREL_LOG_STDERR");
    if (!env.isEmpty()) return env != "0";
    return ::isatty(STDERR_FILENO) == 1;
}

// A full log is kept as the one old copy; true when it was.
bool rotateIfFull() {
    const qint64 size = QFile(LogName).size();
    if (size < rotateBytes) return false;
    QFile::remove(OldLogName);
    return QFile::rename(LogName, OldLogName);
}

QString stamped(const QTime& time, const QString& text) {
    return time.toString(QStringLiteral("hh:mm:ss.zzz")) + " - " + text + '\n';
}
} // namespace

void SetLogLevel(int level) {
    logLevel = level;
}
int LogLevel() {
    return logLevel;
}

// The date line opens the log of each start, of each folder the log moves to
// (the current folder follows the show), of each day and of each new file.
void WriteLog(const QString& text) {
    QMutexLocker lock(&logMutex);
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = QDir::currentPath();
    const bool rotated = rotateIfFull();
    QString lines;
    if (rotated || now.date() != dateWritten || folder != folderWritten)
        lines = stamped(now.time(), "Log of " + now.date().toString(Qt::ISODate));
    lines += stamped(now.time(), text);
    const QByteArray bytes = lines.toUtf8();
    if (copyToStderr < 0) copyToStderr = wantsStderr() ? 1 : 0;
    if (copyToStderr) std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    QFile file(LogName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
    if (file.write(bytes) == bytes.size()) {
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
