// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Dated backup copies of a cue file: "gala.cue" is copied to
// "gala261215143005.cue" (yymmddhhmmss), and only the three newest copies
// are kept.
//
// The base name is the whole file name without its ".cue" extension, so
// "Act 1.v2.cue" and "Act 1.final.cue" keep pools of their own; only files
// named base + twelve digits + ".cue" are taken for copies, so another show
// such as "gala2.cue" is never touched.
//
// The copies go beside the show, or into `folder` when one is given (the
// state folder, where the show's folder cannot be written).
namespace CueBackup {

// The file name without a ".cue" extension (in any case): "Act 1.v2".
QString baseName(const QString& fileName);
QString copyName(const QString& cuePath, const QDateTime& when, const QString& folder = {});
// The existing copies of the cue file, oldest first.
QStringList existingCopies(const QString& cuePath, const QString& folder = {});
// Copies the file and deletes all but the three newest copies. Returns the new
// copy's path, or an empty text when the copy failed (old copies are then
// kept, and `failure` says why). A copy is never left half-written.
QString makeCopy(const QString& cuePath, const QDateTime& when = QDateTime::currentDateTime(),
                 QString* failure = nullptr, const QString& folder = {});

} // namespace CueBackup
