// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The trace log: "LogFile.txt", one line per call, "hh:nn:ss.zzz - text".
// The file is opened and closed for every line so that nothing is lost when
// the program dies; a line that cannot be written whole is cut back.
//
// Its folder is fixed once at start (SetLogFolder): the show program puts it
// in its state folder (DefaultStateFolder(), or the folder the setting
// "LogFolder" names), so one run's log never moves when a show opens; the
// video player does the same under its own name. Until a folder is set
// (tests that run in one process) it is the current folder.
//
// The first line a process writes (and the first after midnight) is
// "hh:nn:ss.zzz - Log of yyyy-MM-dd", so every time in the file has its date.
// A file that has grown to LogRotateBytes is renamed to "LogFile.1.txt"
// (replacing the one before) and a new one begun. Every line also goes to
// standard error when that is a terminal or TAVREL_LOG_STDERR is set (not to
// "0"): a program started by a session manager or a service then logs to its
// journal.
//
// The level comes from the setting "Logging" (0 = off). Call sites check the
// level themselves ("with logging above level 1 ..."); LogAt() does it for them.
// Never call from the audio thread.

inline constexpr qint64 LogRotateBytes = 32 * 1024 * 1024;

// A longer line is cut there, and says how much was left out: a peer's
// text never fills the log.
inline constexpr qsizetype LogLineMax = 4096;

void SetLogLevel(int level);
int LogLevel();
void WriteLog(const QString& text);
// An absolute folder, or empty for the current folder.
void SetLogFolder(const QString& folder);
QString LogFolder();
// The path of a file in the log's folder ("ShowReport.txt" goes beside it).
QString LogFolderFile(const QString& name);
// "$XDG_STATE_HOME/<program>", else "~/.local/state/<program>" (not created
// here).
QString DefaultStateFolder(const QString& program = QStringLiteral("tavrel"));
// Fixes the log's folder for a program's run: the folder its settings' key
// "LogFolder" (section Settings) names, relative to the settings file, else
// DefaultStateFolder(program); made when missing. Returns the folder, or an
// empty text with *error set when it could not be made (the log then stays
// in the current folder).
QString UseLogFolder(const QString& settingsPath, const QString& program, QString* error);
inline void LogAt(int level, const QString& text) {
    if (LogLevel() >= level) WriteLog(text);
}

// Tests: forget the date written and read TAVREL_LOG_STDERR again; a rotate
// size other than LogRotateBytes (0: the default).
void ResetLogForTests(qint64 rotateBytes = 0);
