#pragma once
#include <QString>

// The trace log: "LogFile.txt" in the current folder, one line per call,
// "hh:nn:ss.zzz - text". The file is opened and closed for every line so that
// nothing is lost when the program dies.
//
// The level comes from the setting "Logging" (0 = off). Call sites check the
// level themselves ("with logging above level 1 ..."); LogAt() does it for them.
// Never call from the audio thread.

void SetLogLevel(int level);
int LogLevel();
void WriteLog(const QString& text);
inline void LogAt(int level, const QString& text) {
    if (LogLevel() >= level) WriteLog(text);
}
