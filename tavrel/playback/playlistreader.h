// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// An M3U playlist as the list of its entries, read once when opened.
//
// One entry per line: a file name, full or relative. Lines containing "#EXT"
// (the extended form's header and information lines) and other comment lines
// starting with "#" are skipped, and so are empty lines. Entries are trimmed
// and kept as written; a name that does not exist as written is found
// without regard to case (FindFileNoCase), "\" separators included, so a
// playlist written on Windows finds its files. The text is UTF-8 when it
// reads as UTF-8 (a BOM is dropped), else Windows-1252.
//
// The reader never fails on content: any bytes give some list of entries.
class PlaylistReader {
public:
    // Larger files are refused: no playlist comes near this.
    static constexpr qint64 MaxBytes = 4 * 1024 * 1024;

    // Reads the playlist; false (and no entries) when it cannot be read or
    // is larger than MaxBytes.
    bool open(const QString& path);
    // Takes the playlist's bytes directly (tests, the fuzzer).
    void setText(const QByteArray& bytes);
    void close();

    const QString& path() const { return path_; }
    const QStringList& entries() const { return entries_; }

    // The next entry, or nothing after the last one.
    std::optional<QString> next();
    // True when next() has no entry left to give.
    bool atEnd() const { return pos_ >= entries_.size(); }
    // Back to the first entry.
    void rewind() { pos_ = 0; }

    // The existing file an entry names: relative names are looked up in the
    // current folder first, then beside the playlist. Empty when missing.
    QString resolve(const QString& entry) const;

private:
    QString path_;
    QStringList entries_;
    qsizetype pos_ = 0;
};
