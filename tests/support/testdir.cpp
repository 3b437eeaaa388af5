// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Gives tests scratch folders and two ways to make writes fail: an immutable flag on a file or
// folder, and a small tmpfs filled to the end. Both guards set up in the constructor, note whether
// it worked, and undo it in the destructor only if it did. The tmpfs is mounted over the temporary
// folder itself, so path() and root() lead into it while it is mounted.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // FS_IOC_SETFLAGS replaces the whole set, so the flags just read are kept and one bit
        // changes.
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
    // This must run before the folder holding the path is cleaned up, since an immutable file
    // cannot be deleted.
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
    // An absolute name is used as it stands, so a path returned by write() works here too.
    QFile f(name.startsWith('/') ? name : path(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

FullDisk::FullDisk(int kilobytes) {
    const QByteArray where = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
    mounted_ = ::mount("tavrel-test", where.constData(), "tmpfs", 0, options.constData()) == 0;
    if (!mounted_)
        whyNot_ = "cannot mount a tmpfs here: " + QString::fromLocal8Bit(std::strerror(errno));
}

FullDisk::~FullDisk() {
    // MNT_DETACH lets the unmount succeed even with files still open there.
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void FullDisk::fill() {
    const int fd = ::open(QFile::encodeName(path(".filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    static const char block[4096] = {};
    // Whole blocks first, then single bytes for the last partial block.
    for (size_t size : {sizeof block, size_t(1)})
        while (::write(fd, block, size) > 0) {
        }
    // errno comes from the last one-byte write, showing that space ran out.
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}

QStringList FullDisk::names() const {
    QStringList all = QDir(root()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    all.removeAll(QStringLiteral(".filler"));
    return all;
}
