// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Each function below returns 0 or the errno of what failed.

int writeAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, p, size_t(n));
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += done;
        n -= done;
    }
    return 0;
}

int readAll(const QByteArray& name, QByteArray& bytes) {
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        bytes.append(chunk, got);
    }
    ::close(fd);
    return error;
}

// The mode and owner a new file takes: those of the file it replaces, else
// the usual ones for a new file.
struct Attributes {
    bool exact = false;
    mode_t mode = 0666;
    uid_t owner = 0;
    gid_t group = 0;
};

// Creates a file that must not exist yet, writes and syncs it; it is removed
// again when anything fails.
int writeNew(const QByteArray& name, const QByteArray& bytes, const Attributes& a) {
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, a.mode);
    if (fd < 0) return errno;
    if (a.exact) {
        (void)::fchown(fd, a.owner, a.group); // only root may give a file away
        (void)::fchmod(fd, a.mode);
    }
    int error = writeAll(fd, bytes.constData(), bytes.size());
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) ::unlink(name.constData());
    return error;
}

// A temporary name next to the file, hidden, unique to this process.
int writeTemp(const QFileInfo& target, const QByteArray& bytes, const Attributes& a,
              QByteArray& temp) {
    static int serial = 0;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temp = QFile::encodeName(QStringLiteral("%1/.%2.new-%3-%4")
                                     .arg(target.absolutePath(), target.fileName())
                                     .arg(::getpid())
                                     .arg(++serial));
        error = writeNew(temp, bytes, a);
    }
    return error;
}

bool linksUnsupported(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV ||
           error == EMLINK || error == ENOSYS;
}

// The old file under a second name: a hard link, or a synced copy where the
// file system has none. An existing file of that name is never replaced.
int keepOld(const QByteArray& name, const QByteArray& keepAs, const Attributes& a) {
    if (::link(name.constData(), keepAs.constData()) == 0) return 0;
    if (!linksUnsupported(errno)) return errno;
    QByteArray old;
    if (const int error = readAll(name, old)) return error;
    return writeNew(keepAs, old, a);
}

int renameInto(const QByteArray& temp, const QByteArray& name, bool replace) {
    if (replace) return ::rename(temp.constData(), name.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No RENAME_NOREPLACE on this file system: a link fails as well when the
    // name exists.
    if (::link(temp.constData(), name.constData()) != 0) return errno;
    ::unlink(temp.constData());
    return 0;
}

// Makes the names in the folder durable. Some file systems cannot sync a
// folder; the file's content is synced already, so that is not a failure.
void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

QString write(const QString& path, const QByteArray& bytes, const Options& options) {
    QFileInfo target(path);
    if (target.isSymLink() && target.exists()) target = QFileInfo(target.canonicalFilePath());
    const QByteArray name = QFile::encodeName(target.absoluteFilePath());
    const auto step = [&](Step s) {
        if (options.afterStep) options.afterStep(s);
    };

    struct stat old {};
    const bool exists = ::lstat(name.constData(), &old) == 0;
    if (exists && !options.replace) return "Could not write " + path + ": " + reason(EEXIST);
    Attributes a;
    if (exists) a = {true, mode_t(old.st_mode & 07777), old.st_uid, old.st_gid};

    removeLeftoversOnce(target.absolutePath());
    QByteArray temp;
    if (const int error = writeTemp(target, bytes, a, temp))
        return "Could not write " + path + ": " + reason(error);
    step(Step::TempWritten);

    const QByteArray keepAs = QFile::encodeName(options.keepOldAs);
    const bool keep = exists && !keepAs.isEmpty();
    if (keep) {
        if (const int error = keepOld(name, keepAs, a)) {
            ::unlink(temp.constData());
            return "Could not keep the old file as " + options.keepOldAs + ": " + reason(error);
        }
        syncFolder(target.absolutePath());
        step(Step::OldKept);
    }

    if (const int error = renameInto(temp, name, options.replace)) {
        ::unlink(temp.constData());
        if (keep) ::unlink(keepAs.constData()); // made above: it did not exist before
        return "Could not write " + path + ": " + reason(error);
    }
    syncFolder(target.absolutePath());
    step(Step::Renamed);
    return {};
}

namespace {

// True when no process has this id any more.
bool processEnded(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString append(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return "Could not write " + path + ": " + reason(errno);
    struct stat st {};
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!error) error = writeAll(fd, bytes.constData(), bytes.size());
    if (error && st.st_size >= 0) (void)::ftruncate(fd, st.st_size);
    ::close(fd);
    return error ? "Could not write " + path + ": " + reason(error) : QString();
}

QByteArray copyTempTemplate(const QString& folder, const QString& name) {
    return QFile::encodeName(
        QStringLiteral("%1/.%2.part-%3-XXXXXX").arg(folder, name).arg(::getpid()));
}

void removeLeftoversOnce(const QString& folder) {
    static QMutex mutex;
    static QSet<QString> done;
    {
        const QMutexLocker lock(&mutex);
        if (done.contains(folder)) return;
        done.insert(folder);
    }
    removeLeftovers(folder);
}

int removeLeftovers(const QString& folder) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.(?:new-(\\d+)-\\d+|part-(\\d+)-[A-Za-z0-9]{6})$"));
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names) {
        const QRegularExpressionMatch m = pattern.match(n);
        if (!m.hasMatch()) continue;
        const QString pid = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QByteArray path = QFile::encodeName(dir.filePath(n));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::getuid() || !processEnded(pid.toLongLong()))
            continue;
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

} // namespace SafeFile
