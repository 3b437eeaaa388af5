#pragma once
#include <QString>
#include <QStringList>

// Runs a tool (ffmpeg, sox) to its end, at most limitMs (then it is killed);
// true when it exited with 0. Spawned with posix_spawn rather than QProcess:
// ThreadSanitizer loses track of the locks of a thread that started a
// QProcess and then reports races on data its mutexes guard.
bool runProgram(const QString& program, const QStringList& args, int limitMs = 120000);
