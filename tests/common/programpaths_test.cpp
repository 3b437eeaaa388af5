// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/programpaths.h"
#include "support/testdir.h"

#include <QDir>
#include <gtest/gtest.h>

// The manual beside the program (a build folder) wins; an installed program
// in <prefix>/bin finds <prefix>/share/doc/tavrel/; with neither, the name
// beside the program is what the "not found" message shows.
TEST(ProgramPaths, TheManualBesideTheProgramOrInTheInstalledPrefix) {
    TestDir dir;
    QDir().mkpath(dir.path("build/bin"));
    dir.write("build/bin/tavrel-manual.html", "<html/>");
    EXPECT_EQ(manualPath(dir.path("build/bin")), dir.path("build/bin/tavrel-manual.html"));

    QDir().mkpath(dir.path("usr/bin"));
    QDir().mkpath(dir.path("usr/share/doc/tavrel"));
    dir.write("usr/share/doc/tavrel/tavrel-manual.html", "<html/>");
    EXPECT_EQ(manualPath(dir.path("usr/bin")), dir.path("usr/share/doc/tavrel/tavrel-manual.html"));

    QDir().mkpath(dir.path("elsewhere"));
    EXPECT_EQ(manualPath(dir.path("elsewhere")), dir.path("elsewhere/tavrel-manual.html"));

    EXPECT_FALSE(installedProgram(dir.path("build/bin")));
    EXPECT_TRUE(installedProgram(dir.path("usr/bin")));
    EXPECT_FALSE(installedProgram(dir.path("elsewhere")));
}
