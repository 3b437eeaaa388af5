// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/mediacopy.h"

#include "common/safefile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies one file into a temporary file, gives that the source's permissions, syncs it and renames
// it over the target name. Failures come back as text made from errno, which must be read before
// another system call changes it. The Fd guards close the descriptors on every return, but the
// temporary file has to be unlinked explicitly on each failure path.
QString reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Closes a descriptor when the scope ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // A write may take only part of the data: if 40000 of 65536 bytes go out, the next round
        // offers the other 25536.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies everything from `in` to `out`; false with errno set on failure.
bool copyBytes(int in, int out, bool& readFailed) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Tells the caller which side failed, so that the message names the source or the
            // target.
            readFailed = true;
            return false;
        }
        if (n == 0) return true;
        if (!writeAll(out, buffer, n)) return false;
    }
}

void syncFolder(const QByteArray& folder) {
    Fd dir{::open(folder.constData(), O_RDONLY | O_DIRECTORY)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

} // namespace

QString copyIntoFolder(const QString& source, const QString& folder, const QString& targetName) {
    const QString name = targetName.isEmpty() ? QFileInfo(source).fileName() : targetName;
    const QString target = folder + '/' + name;
    Fd in{::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return "Could not read " + source + ": " + reason();

    SafeFile::removeLeftoversOnce(folder);
    QByteArray temp = SafeFile::copyTempTemplate(folder, name);
    // mkostemp puts the final name into temp itself, so the later rename and unlink use that same
    // array.
    Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0) return "Could not write in " + folder + ": " + reason();

    bool readFailed = false;
    struct stat st {};
    // The chain stops at the first failure, so errno belongs to that step. The mask keeps the
    // permission bits and drops the file type: 0100644 becomes 0644.
    const bool copied = copyBytes(in.fd, out.fd, readFailed) && ::fstat(in.fd, &st) == 0 &&
                        ::fchmod(out.fd, st.st_mode & 07777) == 0 && ::fsync(out.fd) == 0;
    if (!copied) {
        // Taken before unlink, which may overwrite errno.
        const QString why = reason();
        ::unlink(temp.constData());
        return (readFailed ? "Could not read " + source : "Could not write " + target) + ": " + why;
    }
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        const QString why = reason();
        ::unlink(temp.constData());
        return "Could not write " + target + ": " + why;
    }
    syncFolder(QFile::encodeName(folder));
    return {};
}
