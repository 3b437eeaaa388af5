#include "common/writelog.h"

#include "common/safefile.h"

#include <QDir>
#include <QMutex>
#include <QTime>
#include <atomic>

namespace {
std::atomic<int> logLevel{0};
QMutex logMutex;
QString logFolder; // guarded by logMutex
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

QString DefaultStateFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    return state + "/tavrel";
}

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
    const QString path = logFolder.isEmpty() ? QStringLiteral("LogFile.txt")
                                             : logFolder + QStringLiteral("/LogFile.txt");
    (void)SafeFile::append(path, line.toUtf8());
}
