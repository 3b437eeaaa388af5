// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/safefile.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Stopped {}; // what the hook throws: the write goes no further, as in a crash

QStringList names(const TestDir& dir) {
    return QDir(dir.root()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// A crash after any step leaves the show's name opening the old or the new
// show, never anything else, and the kept old show whole.
TEST(SafeFile, StoppedAfterEveryStepTheNameOpensOldOrNew) {
    const struct {
        SafeFile::Step stopAt;
        const char* expected;
    } cases[] = {
        {SafeFile::Step::TempWritten, "old show"},
        {SafeFile::Step::OldKept, "old show"},
        {SafeFile::Step::Renamed, "new show, longer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.stopAt));
        TestDir dir;
        const QString path = dir.write("gala.cue", "old show");
        SafeFile::Options keep{dir.path("gala.313"), true, [&](SafeFile::Step s) {
                                   if (s == c.stopAt) throw Stopped{};
                               }};
        EXPECT_THROW(SafeFile::write(path, "new show, longer", keep), Stopped);
        EXPECT_EQ(dir.read("gala.cue"), c.expected);
        if (QFile::exists(dir.path("gala.313"))) {
            EXPECT_EQ(dir.read("gala.313"), "old show");
        }

        // The next write after the crash works.
        keep.keepOldAs = dir.path("gala.2.313");
        keep.afterStep = {};
        EXPECT_EQ(SafeFile::write(path, "third", keep), "");
        EXPECT_EQ(dir.read("gala.cue"), "third");
        EXPECT_EQ(dir.read("gala.2.313"), c.expected);
    }
}

TEST(SafeFile, KeepsModeAndReplacesNothingItMustNot) {
    TestDir dir;
    const QString path = dir.write("gala.cue", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    dir.write("gala.313", "earlier upgrade");

    const QString refused = SafeFile::write(path, "new", {dir.path("gala.313"), true, {}});
    EXPECT_TRUE(refused.contains("File exists")) << qPrintable(refused);
    EXPECT_EQ(dir.read("gala.313"), "earlier upgrade");
    EXPECT_EQ(dir.read("gala.cue"), "old");

    const QString exists = SafeFile::write(path, "new", {{}, false, {}});
    EXPECT_TRUE(exists.contains("File exists")) << qPrintable(exists);
    EXPECT_EQ(dir.read("gala.cue"), "old");
    EXPECT_EQ(names(dir), (QStringList{"gala.313", "gala.cue"})); // no temporary file left

    EXPECT_EQ(SafeFile::write(path, "new"), "");
    EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                            QFile::WriteUser | QFile::ReadGroup);
}

// A folder where nothing can be written: the reason is the system's, and
// the file stays as it was.
TEST(SafeFile, FailureGivesTheSystemsReason) {
    TestDir dir;
    const QString path = dir.write("gala.cue", "old");
    ScopedImmutable frozen(dir.root());
    if (!frozen.ok()) GTEST_SKIP() << "cannot make a folder immutable here";
    const QString failure = SafeFile::write(path, "new", {dir.path("gala.313"), true, {}});
    EXPECT_EQ(failure, "Could not write " + path + ": Operation not permitted");
    EXPECT_EQ(dir.read("gala.cue"), "old");
    EXPECT_EQ(names(dir), QStringList{"gala.cue"});
}
