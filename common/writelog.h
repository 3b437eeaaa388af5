#pragma once
#include <QString>

// The trace log: "LogFile.txt", one line per call, "hh:nn:ss.zzz - text".
// The file is opened and closed for every line so that nothing is lost when
// the program dies; a line that cannot be written whole is cut back.
//
// Its folder is fixed once at start (SetLogFolder): the show program puts it
// in its state folder (DefaultStateFolder(), or the folder the setting
// "LogFolder" names), so one run's log never moves when a show opens. Until
// a folder is set (tests, the video player) it is the current folder.
//
// The level comes from the setting "Logging" (0 = off). Call sites check the
// level themselves ("with logging above level 1 ..."); LogAt() does it for them.
// Never call from the audio thread.

void SetLogLevel(int level);
int LogLevel();
void WriteLog(const QString& text);
// An absolute folder, or empty for the current folder.
void SetLogFolder(const QString& folder);
QString LogFolder();
// The path of a file in the log's folder ("ShowReport.txt" goes beside it).
QString LogFolderFile(const QString& name);
// "$XDG_STATE_HOME/tavrel", else "~/.local/state/tavrel" (not created here).
QString DefaultStateFolder();
inline void LogAt(int level, const QString& text) {
    if (LogLevel() >= level) WriteLog(text);
}
