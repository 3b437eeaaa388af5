// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/writelog.h"
#include "support/testdir.h"

#include <QDir>
#include <QString>

// The trace log (level 1) written into a test's folder while this lives.
class LogInto {
public:
    explicit LogInto(const TestDir& dir) : dir_(dir), saved_(QDir::currentPath()) {
        QDir::setCurrent(dir.root());
        SetLogLevel(1);
    }
    ~LogInto() {
        SetLogLevel(0);
        QDir::setCurrent(saved_);
    }
    LogInto(const LogInto&) = delete;
    LogInto& operator=(const LogInto&) = delete;
    QString text() const { return QString::fromUtf8(dir_.read("LogFile.txt")); }

private:
    const TestDir& dir_;
    QString saved_;
};
