// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/recordbytes.h"
#include "support/testdir.h"
#include "tavrel/show/backup.h"
#include "tavrel/show/cuefile.h"

#include <QDateTime>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

struct Cue {
    QByteArray type;
    QByteArray file;
    int timeRef = -1; // a time-line cue when > 0
};

QByteArray showBytes(const std::vector<Cue>& cues) {
    QByteArray all;
    for (const Cue& c : cues) {
        RecordBytes r = RecordBytes::cue(c.type, c.file);
        if (c.timeRef > 0)
            r.u8(364, 1).i32(368, c.timeRef);
        else
            r.i32(368, 9); // not a time-line cue: its TimeRefCue is never touched
        all += r.bytes();
    }
    return all;
}

std::vector<QString> files(const CueFile& f) {
    std::vector<QString> out;
    for (const CueRecord& r : f.readAll())
        out.push_back(r.File);
    return out;
}

// cues 1..8: 1..4 sound files, 5 a sound file, then action cues.
std::vector<Cue> sampleShow() {
    return {{"0", "a.wav"}, {"0", "b.wav"}, {"1", "7"}, {"0", "c.wav"},
            {"0", "d.wav"}, {"0", "4"},     {"0", "5"}, {"2", "", 5}};
}

} // namespace

TEST(CueFile, PasteGapRenumbersLaterReferences) {
    TestDir dir;
    CueFile f;
    ASSERT_TRUE(f.open(dir.write("s.cue", showBytes(sampleShow()))));
    f.openGap(4); // paste at row 4: cue 5 becomes cue 6
    CueRecord pasted = f.read(0);
    f.write(4, pasted);
    ASSERT_EQ(f.count(), 9);
    const std::vector<QString> want = {"a.wav", "b.wav", "7", "c.wav", "a.wav",
                                       "d.wav", "4",     "6", ""};
    EXPECT_EQ(files(f), want); // "7" at row 2 lies before the gap and is never examined
    EXPECT_EQ(f.read(8).TimeRefCue, 6);
    EXPECT_EQ(f.read(7).TimeRefCue, 9); // not a time-line cue
}

TEST(CueFile, DeleteClosesTheGapAndRenumbers) {
    TestDir dir;
    CueFile f;
    ASSERT_TRUE(f.open(dir.write("s.cue", showBytes({{"0", "a.wav"},
                                                     {"0", "b.wav"},
                                                     {"0", "c.wav"},
                                                     {"0", "d.wav"},
                                                     {"0", "e.wav"},
                                                     {"0", "f.wav"},
                                                     {"0", "g.wav"},
                                                     {"0", "5"},
                                                     {"0", "7"},
                                                     {"0", "", 7}}))));
    f.closeGap(4); // delete cue 5
    const std::vector<QString> want = {"a.wav", "b.wav", "c.wav", "d.wav", "f.wav",
                                       "g.wav", "4",     "6",     ""};
    EXPECT_EQ(files(f), want);
    EXPECT_EQ(f.read(8).TimeRefCue, 6); // the fade of cue 7 now fades cue 6, from cue 8
    EXPECT_EQ(f.count(), 9);
}

TEST(CueFile, CommandTextsAndOddNumbersAreNotReferences) {
    const struct {
        const char* type;
        const char* file;
        bool renumbered;
    } cases[] = {
        {"0", "6", true},    {"1", "6", true},    {"2", "6", true},    {"4", "6", true},
        {"5", "6", true},    {"8", "6", true},    {"6", "6", false},   {"7", "6", false},
        {"9", "6", false},   {"0", "1.5", false}, {"0", "(6)", false}, {"0", "6.wav", false},
        {" 0", " 6 ", true},
    };
    for (const auto& c : cases) {
        TestDir dir;
        CueFile f;
        ASSERT_TRUE(f.open(dir.write("s.cue", showBytes({{"0", "a.wav"}, {c.type, c.file}}))));
        f.openGap(0);
        const QString file = f.read(2).File;
        EXPECT_EQ(file, c.renumbered ? QString("7") : QString(c.file)) << c.type << " " << c.file;
    }
}

TEST(CueFile, DeletingTheLastRowCutsTheFile) {
    TestDir dir;
    QByteArray bytes = showBytes({{"0", "a.wav"}, {"0", "1"}, {"0", "b.wav"}});
    CueFile f;
    ASSERT_TRUE(f.open(dir.write("s.cue", bytes + "tail")));
    EXPECT_EQ(f.count(), 3); // the tail is no record
    f.closeGap(2);
    EXPECT_EQ(f.byteSize(), 2 * 416);
    EXPECT_EQ(files(f), (std::vector<QString>{"a.wav", "1"}));
}

TEST(CueFile, ReadAndWriteOutsideTheFileFail) {
    TestDir dir;
    CueFile f;
    ASSERT_TRUE(f.open(dir.write("s.cue", showBytes({{"0", "a.wav"}}))));
    EXPECT_THROW(f.read(1), CueFileError);
    EXPECT_THROW(f.write(3, CueRecord{}), CueFileError);
    f.write(1, CueRecord{}); // writing at the count appends
    EXPECT_EQ(f.count(), 2);
    EXPECT_FALSE(CueFile().open(dir.path("missing.cue")));
}

TEST(CueFile, WritingBackWhatWasReadChangesNoByte) {
    TestDir dir;
    RecordBytes noisy(416, '\x77'); // pads, reserved bytes and string slack all non-zero
    noisy.str(0, 120, "Q1-Storm").str(121, 120, "storm.wav").str(300, 2, "1").str(316, 10, "");
    const QByteArray bytes = noisy.bytes() + RecordBytes::cue("0", "1").bytes();
    CueFile f;
    ASSERT_TRUE(f.open(dir.write("s.cue", bytes)));
    const std::vector<CueRecord> records = f.readAll();
    for (size_t i = 0; i < records.size(); ++i)
        f.write(int(i), records[i]);
    f.close();
    EXPECT_EQ(dir.read("s.cue"), bytes);
}

// A disk that takes no more: the write names the system's reason. The file
// size limit stands in for a full disk (the write fails with EFBIG).
TEST(CueFile, AFullDiskGivesTheSystemsReason) {
    TestDir dir;
    CueFile f;
    ASSERT_TRUE(f.open(dir.write("s.cue", showBytes({{"0", "a.wav"}}))));
    struct FileSizeLimit {
        rlimit old{};
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        FileSizeLimit() {
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit low = old;
            low.rlim_cur = 416;
            ::setrlimit(RLIMIT_FSIZE, &low);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    QString failure;
    {
        FileSizeLimit full;
        try {
            f.write(1, f.read(0));
            f.flush();
        } catch (const CueFileError& e) {
            failure = e.what();
        }
    }
    EXPECT_TRUE(failure.endsWith(": File too large")) << qPrintable(failure);
    EXPECT_FALSE(failure.contains("Unknown error"));
}

// On a full disk the show stays as it was: an Add that got part way into a
// new block is cut back, a whole rewrite leaves the old show, a dated backup
// is not made and the older ones stay; each failure gives the system's reason.
TEST(CueFile, OnAFullDiskAppendRewriteAndBackupLeaveTheOldShow) {
    FullDisk disk;
    if (!disk.ok()) GTEST_SKIP() << disk.whyNot().toStdString();
    std::vector<Cue> cues(9, Cue{"0", "a.wav"}); // 3744 bytes: two more records cross a block
    const QString path = disk.path("gala.cue");
    {
        QFile made(path);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write(showBytes(cues));
    }
    const QDateTime when(QDate(2026, 5, 1), QTime(20, 0));
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(CueBackup::makeCopy(path, when.addSecs(-60 * (i + 1))).isEmpty());
    const QStringList before = disk.names();
    CueFile f;
    ASSERT_TRUE(f.open(path));
    const std::vector<CueRecord> records = f.readAll();
    disk.fill();

    const auto failure = [&](const std::function<void()>& act) {
        try {
            act();
        } catch (const CueFileError& e) {
            return QString::fromStdString(e.what());
        }
        return QString("no failure");
    };
    const QString full = ": No space left on device";
    EXPECT_TRUE(failure([&] { f.appendSynced(9, {records[0], records[1]}); }).endsWith(full));
    EXPECT_EQ(f.byteSize(), 9 * CueRecord::Size);
    std::vector<CueRecord> more = records;
    more.push_back(records[0]);
    EXPECT_EQ(failure([&] { f.rewrite(more); }), "Could not write " + path + full);
    EXPECT_EQ(f.count(), 9);
    QString why;
    EXPECT_EQ(CueBackup::makeCopy(path, when, &why), "");
    EXPECT_TRUE(why.endsWith(full)) << why.toStdString();

    EXPECT_EQ(disk.names(), before);
    f.close();
    QFile show(path);
    ASSERT_TRUE(show.open(QIODevice::ReadOnly));
    EXPECT_EQ(show.readAll(), showBytes(cues));
}
