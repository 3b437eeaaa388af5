// SPDX-License-Identifier: GPL-3.0-or-later
// --help and --version of the three programs, run as a packager's script or a
// user's shell runs them: no display, no Qt platform chosen.
#include "support/runprogram.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

// Takes a variable out of the environment for a scope.
class WithoutVariable {
public:
    explicit WithoutVariable(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        value_ = qgetenv(name);
        qunsetenv(name);
    }
    ~WithoutVariable() {
        if (had_) qputenv(name_, value_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray value_;
};

struct Case {
    const char* program;
    const char* option;
    const char* expected; // in the output
};

} // namespace

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
    WithoutVariable display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
    const Case cases[] = {
        {TAVREL_BIN, "--version", "Tavrel Studio Reri 0.1"},
        {TAVREL_BIN, "--help", "--settings <FILE>"},
        {TAVREL_BIN, "-h", "--exit-when-done"},
        {VELMORA_BIN, "--version", "Video for Tavrel 0.1"},
        {VELMORA_BIN, "--help", "--slave"},
        {TAVREL_SHOW_BIN, "--version", "tavrel-show 0.1"},
        {TAVREL_SHOW_BIN, "--help", "tavrel-show dump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.option);
        ChildProgram program;
        ASSERT_TRUE(program.start(c.program, {c.option}));
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 0)
            << program.status() << "\n"
            << program.output().toStdString();
        EXPECT_TRUE(program.output().contains(QLatin1String(c.expected)))
            << program.output().toStdString();
    }
}

// A command line tavrel-show does not know still fails, with its usage.
TEST(CommandLine, ABadCommandLineStillFails) {
    WithoutVariable display("DISPLAY"), platform("QT_QPA_PLATFORM");
    ChildProgram program;
    ASSERT_TRUE(program.start(TAVREL_SHOW_BIN, {"--nonsense"}));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 2);
    EXPECT_TRUE(program.output().contains("usage: tavrel-show"));
}
