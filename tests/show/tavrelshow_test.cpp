#include "support/recordbytes.h"
#include "support/testdir.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct CliRun {
    int status;
    QString out;
    QString err;
};

CliRun tavrelShow(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(TAVREL_SHOW_BIN, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(TavrelShow, DumpsEveryFieldInRecordOrder) {
    TestDir dir;
    RecordBytes r = RecordBytes::cue("2", "sounds\\rain.wav", "Rain \x80");
    r.i32(244, 75).f32(372, 12.25f).f64(384, 61.5).u32(312, 0xFF00000F).u8(364, 1);
    const QString path = dir.write("s.cue", r.bytes() + RecordBytes::cue("0", "1").bytes());
    const CliRun run = tavrelShow({"dump", path});
    ASSERT_EQ(run.status, 0) << qPrintable(run.err);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList fields = lines[0].split('\t');
    ASSERT_EQ(fields.size(), 41);
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[1], QString::fromUtf8("Description=Rain €"));
    EXPECT_EQ(fields[2], "File=sounds\\rain.wav");
    EXPECT_EQ(fields[3], "LevelR=75");
    EXPECT_EQ(fields[21], "BgndColor=-16777201");
    EXPECT_EQ(fields[36], "TimeTrigger=1");
    EXPECT_EQ(fields[38], "TimeOffset=12.25");
    EXPECT_EQ(fields[39], "StartTime=0");
    EXPECT_EQ(fields[40], "StopTime=61.5");
    EXPECT_TRUE(lines[1].startsWith("2\tDescription=cue\tFile=1\t"));
}

TEST(TavrelShow, WriteThenDumpRoundTrips) {
    TestDir dir;
    const QString path = dir.path("new.cue");
    const QByteArray cues = "Description=Thunder\tFile=thunder.wav\tLevelL=90\tAdvance=1\n"
                            "2\tDescription=Stop it\tFile=1\tAction=4\n";
    ASSERT_EQ(tavrelShow({"write", path}, cues).status, 0);
    EXPECT_EQ(QFileInfo(path).size(), 2 * 416);
    const CliRun run = tavrelShow({"dump", path});
    EXPECT_TRUE(run.out.contains("\tLevelL=90\t"));
    EXPECT_TRUE(run.out.contains("\tReverb1=-20\t")); // a new cue's defaults fill the rest
    EXPECT_TRUE(run.out.contains("\tAction=4\t"));
    EXPECT_EQ(tavrelShow({"write", path}, cues).status, 2); // never replaces a file
    EXPECT_EQ(tavrelShow({"write", dir.path("bad.cue")}, "Colour=red\n").status, 2);
    EXPECT_FALSE(QFile::exists(dir.path("bad.cue")));
}

TEST(TavrelShow, RefusalsExitWithTwo) {
    TestDir dir;
    RecordBytes foreign = RecordBytes::cue("0", "1");
    foreign.str(316, 10, "Q");
    const CliRun mismatch = tavrelShow({"dump", dir.write("f.cue", foreign)});
    EXPECT_EQ(mismatch.status, 2);
    EXPECT_TRUE(mismatch.err.contains("Tavrel file mismatch"));
    EXPECT_TRUE(mismatch.out.isEmpty());

    const CliRun missing = tavrelShow({"dump", dir.path("none.cue")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("none.cue"));
    EXPECT_EQ(tavrelShow({"frobnicate"}).status, 2);
}

TEST(TavrelShow, PreviousLayoutNeedsUpgrade) {
    TestDir dir;
    QByteArray old;
    for (const char* d : {"One", "Two two"}) {
        RecordBytes r(380);
        r.str(0, 120, d).str(121, 120, "1").str(300, 2, "0");
        old += r.bytes();
    }
    const QString path = dir.write("old.cue", old);
    const CliRun refused = tavrelShow({"dump", path});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("380"));
    EXPECT_EQ(dir.read("old.cue"), old);
    EXPECT_FALSE(QFile::exists(dir.path("old.313")));

    const CliRun upgraded = tavrelShow({"dump", "--upgrade", path});
    ASSERT_EQ(upgraded.status, 0) << qPrintable(upgraded.err);
    EXPECT_TRUE(upgraded.out.contains("2\tDescription=Two two\t"));
    EXPECT_EQ(dir.read("old.313"), old);
    EXPECT_EQ(QFileInfo(path).size(), 2 * 416);
}
