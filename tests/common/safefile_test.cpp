// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/inifile.h"
#include "common/safefile.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// On a full disk nothing is half written: the settings keep every line, a
// whole-file write leaves the old file, an append that got part way is cut
// back, and each says why.
TEST(SafeFile, OnAFullDiskEveryWriteLeavesTheOldFileAndSaysWhy) {
    FullDisk disk;
    if (!disk.ok()) GTEST_SKIP() << disk.whyNot().toStdString();
    IniFile ini(disk.path("tavrel.ini"));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(
            ini.writeString("Settings", "Key" + QString::number(i), "value " + QString::number(i)));
    QFile settingsFile(ini.path());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray settings = settingsFile.readAll();
    settingsFile.close();
    const QString log = disk.path("LogFile.txt");
    const QByteArray logBytes(4000, 'x'); // the next line crosses into a new block
    ASSERT_EQ(SafeFile::write(log, logBytes), "");
    disk.fill();

    EXPECT_FALSE(ini.writeString("Settings", "Key7", "a longer value than before"));
    EXPECT_EQ(ini.lastError(), "Could not write " + ini.path() + ": No space left on device");
    EXPECT_FALSE(ini.writeString("Settings", "NewKey", "1"));
    EXPECT_EQ(ini.readString("Settings", "Key59", ""), "value 59");

    EXPECT_EQ(SafeFile::write(log, logBytes + "more"),
              "Could not write " + log + ": No space left on device");
    EXPECT_EQ(SafeFile::append(log, QByteArray(300, 'y')),
              "Could not write " + log + ": No space left on device");

    QFile reread(ini.path());
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), settings);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(logFile.readAll(), logBytes);
    EXPECT_EQ(disk.names(), (QStringList{"LogFile.txt", "tavrel.ini"})); // no temporary file left
}

// A run killed between writing a temporary file and renaming it leaves a
// hidden copy; the next write into that folder removes it, and only files of
// that pattern, of this user, whose process has ended.
TEST(SafeFile, LeftoversOfEndedRunsAreRemovedAndNothingElse) {
    TestDir dir;
    const QString show = dir.write("gala.cue", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // killed after the temporary file was synced
        SafeFile::write(show, "new", {{}, true, [](SafeFile::Step s) {
                                          if (s == SafeFile::Step::TempWritten) ::_exit(9);
                                      }});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 9);
    const QString dead = QString::number(child);
    const QString alive = QString::number(::getpid());
    ASSERT_EQ(names(dir).size(), 2) << names(dir).join(' ').toStdString();

    dir.write(".tone.wav.part-" + dead + "-Ab12Cd", "half a copy");
    const QStringList kept = {".gala.cue.new-" + alive + "-1", // a write still under way
                              ".gala.cue.new-" + dead + "-x", "gala.cue.new-" + dead + "-3",
                              ".notes.txt.part-" + dead + "-short",
                              ".other.cue.new-" + dead + "-4"};
    for (const QString& name : kept)
        dir.write(name, "keep");
    ASSERT_EQ(::chown(QFile::encodeName(dir.path(kept.back())).constData(), 4321, 4321), 0);

    EXPECT_EQ(SafeFile::write(dir.path("settings.ini"), "[Settings]\r\n"), "");
    QStringList expected = kept;
    expected << "gala.cue"
             << "settings.ini";
    expected.sort();
    EXPECT_EQ(names(dir), expected);
    EXPECT_EQ(dir.read("gala.cue"), "old");
}
