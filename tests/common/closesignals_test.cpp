// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testdir.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <signal.h>

// The real signals to a real process: a close that finishes ends the
// program normally; one that never finishes is ended by a second signal or by
// the end of the grace period after the first.
TEST(CloseSignals, AProgramThatCannotCloseIsStillEndedBySignals) {
    struct Case {
        const char* grace;
        const char* close;
        int count;
        int exitCode;
    } cases[] = {
        {"20", "close", 1, 0}, // the close runs: a normal end
        {"1", "hold", 1, 143}, // held: the grace period ends it
        {"0", "hold", 2, 143}, // held, no grace period: the second signal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.close) + " grace " + c.grace);
        QProcess child;
        child.start(CLOSESIGNALS_CHILD, {c.grace, c.close});
        ASSERT_TRUE(child.waitForReadyRead(30000));
        ASSERT_EQ(child.readAll().trimmed(), "ready");
        for (int i = 0; i < c.count; ++i) {
            ::kill(pid_t(child.processId()), SIGTERM);
            if (i + 1 < c.count) {
                EXPECT_FALSE(child.waitForFinished(500)); // still held
            }
        }
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), c.exitCode);
    }
}

// A close that saves and then hangs: the watchdog ends the program, and
// neither it nor a second signal cuts the save that is under way.
TEST(CloseSignals, TheWatchdogAndASecondSignalWaitForTheSaveUnderWay) {
    for (const int sent : {1, 2}) {
        SCOPED_TRACE(sent);
        TestDir dir;
        QProcess child;
        child.start(CLOSESIGNALS_CHILD, {"20", "save", dir.path("settings")});
        ASSERT_TRUE(child.waitForReadyRead(30000));
        ASSERT_EQ(child.readLine().trimmed(), "ready");
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.canReadLine() || child.waitForReadyRead(30000));
        ASSERT_EQ(child.readLine().trimmed(), "saving");
        if (sent == 2) ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), sent == 2 ? 143 : 0);
        EXPECT_EQ(dir.read("settings"), "saved");
    }
}
