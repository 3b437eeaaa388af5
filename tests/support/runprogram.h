// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

#include <string>
#include <sys/types.h>

// Programs that tests start: spawned with posix_spawn rather than QProcess,
// since ThreadSanitizer loses track of the locks of a thread that started a
// QProcess and then reports races on data its mutexes guard.

// A program running beside the test. Its output (stdout and stderr together)
// goes to a file of its own, read by output(). A program still running when
// the object goes is killed.
class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts `program` (looked up in PATH) with this process's environment;
    // false when it cannot be started.
    bool start(const QString& program, const QStringList& args);
    // True while it runs (a program that ended is reaped here).
    bool running();
    pid_t pid() const { return pid_; }
    // Sends the signal if it runs.
    void signal(int sig);
    // Waits until it ends, at most limitMs; true when it ended.
    bool waitForFinished(int limitMs);
    // Its exit status as waitpid gives it (valid once it ended).
    int status() const { return status_; }
    QString output() const;

private:
    pid_t pid_ = 0;
    int status_ = 0;
    std::string outputPath_;
};

// Runs a tool (ffmpeg, sox) to its end, at most limitMs (then it is killed);
// true when it exited with 0.
bool runProgram(const QString& program, const QStringList& args, int limitMs = 120000);
