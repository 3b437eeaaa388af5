// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"
#include "tavrel/show/settings.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The cue file tools without dialogs: the window's File menu commands and
// tavrel-show both call these, so the two do exactly the same.
namespace CueFileTools {

// The records of a show, read without changing a byte. Nothing, and
// `failure` says why, when the file cannot be read or is not a cue file of
// the current layout (an earlier layout is named as such).
std::optional<std::vector<CueRecord>> readShow(const QString& path, QString& failure);
// Writes a whole show so that its name opens the old or the new show at every
// moment. Returns an empty text or what failed.
QString writeShow(const QString& path, const std::vector<CueRecord>& records);

// A File text split at its first ";": the file and, for videos, the suffix.
struct FileParts {
    QString file;
    std::optional<QString> suffix;
    QString joined() const { return suffix ? file + ';' + *suffix : file; }
};
FileParts splitFile(const QString& file);
// The name of a file without its folder; "\" counts as a separator too.
QString bareName(const QString& file);
// True for a cue number or a text whose extension the program does not play.
bool isCommandFile(const QString& file);

// Create Cue File from files ------------------------------------------------

// The cue a sound or video file gives in a new show.
CueRecord builtCue(const QString& mediaPath, const Settings& s, int masterVolume);
// Why the file cannot be read (and so cannot play), or an empty text when
// it can. A file without write permission plays and is taken: on Linux
// that is the usual state of a media library.
QString unreadableReason(const QString& path);
// The message for a file left out of a new show because it cannot be read.
QString unreadableText(const QString& path, const QString& reason);
struct BuildResult {
    std::vector<CueRecord> records;
    QStringList unreadable; // the messages of files left out, in order
    // Left out because a cue cannot name them whole, with the reason, in order.
    QStringList refused;
};
// Why a cue cannot name this file, or an empty text when it can: a path that
// does not fit the record (120 bytes as stored), or a ";" (which separates a
// video cue's start and run time from the file).
QString whyNotNameable(const QString& path);
BuildResult buildCues(const QStringList& media, const Settings& s, int masterVolume);

// Create Playlist from Folder ---------------------------------------------------

// Writes "playlist.m3u" in the folder: every file matching *.mp3, *.ogg, *.wav,
// *.m4a, *.wma, *.aif, *.aiff, pattern by pattern, as the folder path followed
// by the name. Returns the playlist's path, or nothing and `failure`.
std::optional<QString> writePlaylist(const QString& folder, QString& failure);

// Append a Cue File -----------------------------------------------------------

// The show's records followed by every record of `other`, unchanged. Returns
// an empty text or what failed; the show is untouched on failure.
QString appendShow(const QString& showPath, const QString& otherPath);

// Backup the Cue File ----------------------------------------------------------

struct BackupReport {
    int copied = 0;      // sound and video files now beside the backup
    QStringList missing; // files named by cues that do not exist
    QStringList errors;  // copies that failed, each with the file and the reason
    QString failure;     // the backup itself failed (nothing usable written)
    QString summary() const;
};
// Copies the show to `backupPath` and, with `withMedia`, every file its cues
// name into the backup's folder, the backup's File texts reduced to bare names
// (with their suffixes). Each file is copied once; the show itself is never
// changed. The backup cue file appears last, whole.
BackupReport backupShow(const QString& showPath, const QString& backupPath, bool withMedia);

// Relocate Sound Files -----------------------------------------------------------

struct RelocateReport {
    int relocated = 0;
    QStringList notFound; // files kept as they were
    // A name found only in other cases, as several distinct files: the
    // first was taken, and the warning names them.
    QStringList warnings;
};
// Points every cue's file at the first file of the same name found in
// `folder` or below (FindFiles order); files not found keep their old File.
std::vector<CueRecord> relocateCues(std::vector<CueRecord> records, const QString& folder,
                                    RelocateReport& report);

} // namespace CueFileTools
