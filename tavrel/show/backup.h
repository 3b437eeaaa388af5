// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Dated backup copies of a cue file: "gala.cue" is copied to
// "gala261215143005.cue" (yymmddhhmmss) in the same folder, and only the three
// newest copies are kept.
//
// The base name is the file name up to its first "." (folders with dots in
// their names do not count), and only files named base + twelve digits +
// ".cue" are taken for copies, so another show such as "gala2.cue" is never
// touched.
namespace CueBackup {

QString copyName(const QString& cuePath, const QDateTime& when);
// The existing copies of the cue file, oldest first.
QStringList existingCopies(const QString& cuePath);
// Copies the file and deletes all but the three newest copies. Returns the new
// copy's path, or an empty text when the copy failed (old copies are then
// kept, and `failure` says why). A copy is never left half-written.
QString makeCopy(const QString& cuePath, const QDateTime& when = QDateTime::currentDateTime(),
                 QString* failure = nullptr);

} // namespace CueBackup
