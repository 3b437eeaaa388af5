#include "common/writelog.h"

#include <QFile>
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
    QFile file(QStringLiteral("LogFile.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
    const QString line =
        QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + " - " + text + '\n';
    file.write(line.toUtf8());
}
