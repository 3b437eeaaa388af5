#include "common/writelog.h"

#include "common/safefile.h"

#include <QMutex>
#include <QTime>
#include <atomic>

namespace {
std::atomic<int> logLevel{0};
QMutex logMutex;
} // namespace

void SetLogLevel(int level) {
    logLevel = level;
}
int LogLevel() {
    return logLevel;
}

void WriteLog(const QString& text) {
    QMutexLocker lock(&logMutex);
    const QString line =
        QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + " - " + text + '\n';
    (void)SafeFile::append(QStringLiteral("LogFile.txt"), line.toUtf8());
}
