// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The trace log: "LogFile.txt" in the current folder, one line per call,
// "hh:nn:ss.zzz - text". The file is opened and closed for every line so that
// nothing is lost when the program dies.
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

void SetLogLevel(int level);
int LogLevel();
void WriteLog(const QString& text);
inline void LogAt(int level, const QString& text) {
    if (LogLevel() >= level) WriteLog(text);
}

// Tests: forget the date written and read TAVREL_LOG_STDERR again; a rotate
// size other than LogRotateBytes (0: the default).
void ResetLogForTests(qint64 rotateBytes = 0);
