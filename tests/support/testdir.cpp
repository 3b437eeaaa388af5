// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testdir.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

ScopedImmutable::ScopedImmutable(const QString& path)
    : path_(path), ok_(setImmutable(path, true)) {}

ScopedImmutable::~ScopedImmutable() {
    if (ok_) setImmutable(path_, false);
}

TestDir::TestDir() {
    EXPECT_TRUE(dir_.isValid());
}

QString TestDir::write(const QString& name, const QByteArray& bytes) const {
    const QString p = path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return p;
}

QByteArray TestDir::read(const QString& name) const {
    QFile f(name.startsWith('/') ? name : path(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
