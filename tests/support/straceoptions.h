// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QStringList>
#include <QtGlobal>

// strace's arguments before the traced program: LeakSanitizer cannot work in
// a program under ptrace, so a sanitized build's program leaves leaks
// unchecked there (its other checks still run).
inline QStringList straceSanitizerOptions() {
    return {"-E", "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0"};
}
