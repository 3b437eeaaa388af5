// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh folder for one test, removed afterwards.
class TestDir {
public:
    TestDir();
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString root() const { return dir_.path(); }
    // Writes bytes to a file in the folder and returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// Makes a file or folder immutable while it lives (the file system's "i"
// attribute): nobody, root included, may change, replace, link or delete it,
// nor create or remove names in such a folder. Tests run as root, where
// permission bits stop no write. ok() is false where the file system or the
// user cannot set it; the test then skips.
class ScopedImmutable {
public:
    explicit ScopedImmutable(const QString& path);
    ~ScopedImmutable();
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

// A small file system of its own (tmpfs) mounted on a fresh folder while it
// lives, which fill() then makes full: every later write that needs a new
// block fails with ENOSPC. Mounting needs root; ok() is false otherwise and
// whyNot() says why (the test then skips).
class FullDisk {
public:
    explicit FullDisk(int kilobytes = 512);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool ok() const { return mounted_; }
    const QString& whyNot() const { return whyNot_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString root() const { return dir_.path(); }
    // Fills the free space with a filler file (".filler").
    void fill();
    // The names in the root, hidden ones too, the filler left out.
    QStringList names() const;

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString whyNot_;
};

// Readable QString values in test failures.
#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
