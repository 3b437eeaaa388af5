// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/runprogram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs a child through posix_spawnp with its output going to a temporary file, and follows it by
// polling waitpid without blocking. pid_ carries the state: above zero while a child is unreaped,
// -1 once running() has reaped it and kept its status. Signalling, waiting and the destructor all
// go through running() first, so a pid already reaped is not signalled.
extern char** environ;

ChildProgram::~ChildProgram() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        waitForFinished(10000);
    }
    if (!outputPath_.empty()) ::unlink(outputPath_.c_str());
}

bool ChildProgram::start(const QString& program, const QStringList& args) {
    if (pid_ > 0) return false;
    std::string path = QDir::temp().filePath("tavrel-child-XXXXXX").toStdString();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return false;
    ::close(fd);
    outputPath_ = path;
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    // These pointers lead into the arrays in `bytes`, so that vector must be complete before they
    // are taken and must outlive the spawn call.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_TRUNC, 0);
    // Duplicating descriptor 1 makes both streams share one file offset, so neither overwrites the
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return false;
    pid_ = pid;
    return true;
}

bool ChildProgram::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG, 0 means the child has not ended yet.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = status;
    pid_ = -1;
    return false;
}

void ChildProgram::signal(int sig) {
    if (running()) ::kill(pid_, sig);
}

bool ChildProgram::waitForFinished(int limitMs) {
    QElapsedTimer t;
    t.start();
    while (running()) {
        if (t.elapsed() > limitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

QString ChildProgram::output() const {
    QFile f(QString::fromStdString(outputPath_));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool runProgram(const QString& program, const QStringList& args, int limitMs) {
    ChildProgram child;
    if (!child.start(program, args)) return false;
    if (!child.waitForFinished(limitMs)) return false; // killed as the child goes
    // A child ended by a signal has no exit code, so WIFEXITED is checked first.
    return WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0;
}
