// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

// A settings file in Windows ini syntax: "[Section]" lines, "Key=Value" lines,
// ";" comment lines. Section and key names match without regard to case.
//
// Like the Windows profile functions, every read or write opens the file, does
// its work and closes it again; nothing stays open. A missing file or key reads
// as the default. Writes replace the file atomically (a crash never leaves half
// a settings file) and keep every other line as it was.
//
// Texts are UTF-8 (a file that is not valid UTF-8 is read as Windows-1252 and
// rewritten as UTF-8, so its characters survive). Values are trimmed; one pair of matching
// enclosing quotes is removed on reading, as the Windows profile functions do.
//
// A file larger than MaxBytes is no settings file anyone wrote by hand or by
// program: it is not read (every key reads as its default) and never written
// (the writes fail), so that nothing in it is lost; tooLarge() tells.
class IniFile {
public:
    static constexpr qint64 MaxBytes = 1024 * 1024;

    explicit IniFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }
    bool tooLarge() const;

    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int readInteger(const QString& section, const QString& key, int def) const;
    // False only for 0; a value that is not a number gives the default.
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool keyExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList readSection(const QString& section) const; // key names in file order

    // The write functions return false when the file could not be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);
    bool eraseSection(const QString& section);
    // Why the last write failed, with the system's reason; empty after a
    // write that worked.
    const QString& lastError() const { return lastError_; }

private:
    QStringList readLines() const;
    bool writeLines(const QStringList& lines);
    QString path_;
    QString lastError_;
};
