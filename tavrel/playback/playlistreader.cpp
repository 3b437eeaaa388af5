// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/playlistreader.h"

#include "common/pathcase.h"
#include "common/win1252.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {
// Loads a playlist into memory and hands out its entries one at a time. open() reads the bytes,
// setText() decodes them and keeps the lines isEntry() accepts, and next() walks the list by a
// stored position. resolve() depends on the path that open() stored.
QString decode(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? fromWin1252(bytes) : text;
}

bool isEntry(const QString& line) {
    return !line.isEmpty() && !line.startsWith('#') && !line.contains(QLatin1String("#EXT"));
}
} // namespace

bool PlaylistReader::open(const QString& path) {
    close();
    path_ = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxBytes) return false;
    // Asks for one byte beyond the limit, so a file that grew after the size check is still
    // refused.
    const QByteArray bytes = f.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes) return false;
    setText(bytes);
    return true;
}

void PlaylistReader::setText(const QByteArray& bytes) {
    entries_.clear();
    pos_ = 0;
    // A CR LF pair splits into an extra empty part, which SkipEmptyParts drops.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    const QStringList lines = decode(bytes).split(lineBreak, Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString entry = line.trimmed();
        if (isEntry(entry)) entries_ << entry;
    }
}

void PlaylistReader::close() {
    path_.clear();
    entries_.clear();
    pos_ = 0;
}

std::optional<QString> PlaylistReader::next() {
    if (atEnd()) return std::nullopt;
    return entries_[pos_++];
}

QString PlaylistReader::resolve(const QString& entry) const {
    QString found = FindFileNoCase(entry);
    // The playlist's folder is tried only when the first lookup finds nothing.
    if (found.isEmpty() && !path_.isEmpty())
        found = FindFileNoCase(entry, QFileInfo(path_).absolutePath());
    return found;
}
