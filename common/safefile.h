// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// Writing a whole file so that a crash, a kill or a full disk never leaves a
// half-written file under its name: at every moment the name opens either the
// old content or the new one (or nothing, for a file that did not exist).
//
// The bytes go to a temporary file in the same folder, which is synced; the
// old file may be kept under a second name (a hard link, or a synced copy
// where the file system has no links); then the temporary file is renamed
// over the name and the folder is synced.
namespace SafeFile {

// The points a write passes, in order; a test hook may stop the write at any
// of them to see what a crash there would leave.
enum class Step {
    TempWritten, // the new content is synced under the temporary name
    OldKept,     // the old file also has its second name (only when asked)
    Renamed,     // the name holds the new content
};

struct Options {
    // When not empty and the file exists: the old file is kept under this
    // name, which must not exist yet (an existing file there is never
    // replaced: the write fails).
    QString keepOldAs;
    // False: the write fails when the name exists, and nothing is written.
    bool replace = true;
    // Called after each step (tests only).
    std::function<void(Step)> afterStep;
};

// Returns an empty text on success, else what failed with the system's reason
// ("Could not write /shows/gala.cue: No space left on device"). On failure
// the name holds what it held before and no temporary file is left behind.
QString write(const QString& path, const QByteArray& bytes, const Options& options = {});

// Adds bytes at the end of a file (made when missing). When the write fails
// part way (a full disk), the file is cut back to its old length, so it never
// ends in a torn line. Returns an empty text or what failed with the system's
// reason.
QString append(const QString& path, const QByteArray& bytes);

// The hidden temporary files this program writes beside a file are named
// ".NAME.new-PID-N" (whole-file writes) and ".NAME.part-PID-XXXXXX" (copies).
// A kill between writing one and renaming it leaves it behind. Removes those
// in `folder` that belong to the current user and whose process has ended;
// nothing else is touched. Returns how many were removed.
int removeLeftovers(const QString& folder);
// The same, done once per folder in a run: every write and copy calls it for
// its folder first.
void removeLeftoversOnce(const QString& folder);

// The name pattern of a copy's temporary file, for mkstemp.
QByteArray copyTempTemplate(const QString& folder, const QString& name);

} // namespace SafeFile
