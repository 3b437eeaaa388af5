// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/recordbytes.h"
#include "support/straceoptions.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

struct CliRun {
    int status;
    QString out;
    QString err;
};

CliRun tavrelShow(const QStringList& args, const QByteArray& input = {},
                  const QString& program = TAVREL_SHOW_BIN,
                  const std::function<void()>& inChild = {}) {
    QProcess p;
    if (inChild) p.setChildProcessModifier(inChild);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray previousLayout(std::initializer_list<const char*> descriptions) {
    QByteArray old;
    for (const char* d : descriptions) {
        RecordBytes r(380);
        r.str(0, 120, d).str(121, 120, "1").str(300, 2, "0");
        old += r.bytes();
    }
    return old;
}

// Runs tavrel-show under strace, which kills it with SIGKILL as it enters
// the n-th call of `syscall`: a real crash at that point of the write.
CliRun killedAt(const QString& syscall, int n, const QStringList& args,
                const QByteArray& input = {}) {
    QStringList strace = {
        "-f", "-qq",
        "-o", "/dev/null",
        "-e", "trace=" + syscall,
        "-e", QStringLiteral("inject=%1:signal=KILL:when=%2").arg(syscall).arg(n)};
    strace += straceSanitizerOptions();
    strace += TAVREL_SHOW_BIN;
    return tavrelShow(strace + args, input, QStringLiteral("strace"));
}

bool haveStrace() {
    return QProcess::execute("strace", {"-qq", "-o", "/dev/null", "true"}) == 0;
}

// Runs the program once for every call it makes of the system calls that
// write and replace files, killed as it enters that call; `check` then looks
// at what the crash left in the folder. Returns the number of kills.
int killAtEveryCall(const std::function<QStringList(const TestDir&)>& prepare,
                    const QByteArray& input, const std::function<void(const TestDir&)>& check) {
    int kills = 0;
    for (const char* call : {"write", "fsync", "link", "rename", "renameat2", "unlink"}) {
        for (int n = 1; n < 20; ++n) {
            SCOPED_TRACE(QStringLiteral("killed at %1 #%2").arg(call).arg(n).toStdString());
            TestDir dir;
            if (killedAt(call, n, prepare(dir), input).status != -1) break; // ran to the end
            ++kills;
            check(dir);
        }
    }
    return kills;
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
    EXPECT_EQ(fields[2], "File=sounds\\\\rain.wav"); // a backslash is escaped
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

    // A file past the largest show is refused by every command before a byte
    // of it is read (a 4 GB sparse file: reading it would take minutes).
    const QString big = dir.path("huge.cue");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(RecordBytes::cue("0", "1").bytes());
        ASSERT_TRUE(f.resize(qint64(4) << 30));
    }
    for (const QStringList& args : {QStringList{"dump", big}, QStringList{"check", big},
                                    QStringList{"csv", big, dir.path("out.csv")}}) {
        const CliRun r = tavrelShow(args);
        EXPECT_NE(r.status, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("too large to be a show")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(TavrelShow, PreviousLayoutNeedsUpgrade) {
    TestDir dir;
    const QByteArray old = previousLayout({"One", "Two two"});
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

// Killed anywhere in the upgrade, the show's name opens the old show or the
// new one, and the old one is kept whole.
TEST(TavrelShow, UpgradeKilledAtAnyPointLeavesOldOrNew) {
    if (!haveStrace()) GTEST_SKIP() << "strace is needed to kill the program mid-write";
    const QByteArray old = previousLayout({"One", "Two two", "Three"});
    TestDir model;
    const QString modelPath = model.write("show.cue", old);
    ASSERT_EQ(tavrelShow({"dump", "--upgrade", modelPath}).status, 0);
    const QByteArray upgraded = model.read("show.cue");
    ASSERT_EQ(upgraded.size(), 3 * 416);

    const int kills = killAtEveryCall(
        [&](const TestDir& dir) {
            return QStringList{"dump", "--upgrade", dir.write("show.cue", old)};
        },
        {},
        [&](const TestDir& dir) {
            const QByteArray now = dir.read("show.cue");
            EXPECT_TRUE(now == old || now == upgraded) << now.size() << " bytes";
            if (QFile::exists(dir.path("show.313"))) {
                EXPECT_EQ(dir.read("show.313"), old);
            }
            const CliRun again = tavrelShow({"dump", "--upgrade", dir.path("show.cue")});
            EXPECT_EQ(again.status, 0) << qPrintable(again.err);
            EXPECT_TRUE(again.out.contains("3\tDescription=Three\t"));
        });
    EXPECT_GE(kills, 5);
}

// Killed anywhere while writing a new show, the name is absent or holds the
// whole show; a second run then works or says the show exists.
TEST(TavrelShow, WriteKilledAtAnyPointLeavesNothingOrTheWholeShow) {
    if (!haveStrace()) GTEST_SKIP() << "strace is needed to kill the program mid-write";
    const QByteArray cues = "Description=One\nDescription=Two\n";
    const int kills = killAtEveryCall(
        [](const TestDir& dir) {
            return QStringList{"write", dir.path("new.cue")};
        },
        cues,
        [&](const TestDir& dir) {
            const QString path = dir.path("new.cue");
            if (QFile::exists(path)) {
                EXPECT_EQ(QFileInfo(path).size(), 2 * 416);
            } else {
                EXPECT_EQ(tavrelShow({"write", path}, cues).status, 0);
            }
            EXPECT_TRUE(tavrelShow({"dump", path}).out.contains("2\tDescription=Two\t"));
        });
    EXPECT_GE(kills, 3);
}

// A disk that takes no more (the file size limit stands in for it): no show
// appears under the name, the message gives the system's reason, and a run
// with room writes the show.
TEST(TavrelShow, WriteOnAFullDiskLeavesNoShowAndSaysWhy) {
    TestDir dir;
    const QString path = dir.path("big.cue");
    QByteArray cues;
    for (int i = 0; i < 20; ++i)
        cues += "Description=Cue " + QByteArray::number(i) + "\n";
    const CliRun full = tavrelShow({"write", path}, cues, TAVREL_SHOW_BIN, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(full.status, 2);
    EXPECT_TRUE(full.err.contains(path + ": File too large")) << qPrintable(full.err);
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    EXPECT_EQ(tavrelShow({"write", path}, cues).status, 0);
    EXPECT_EQ(QFileInfo(path).size(), 20 * 416);
}

// Random bytes that merely look like the earlier layout at first glance are
// refused, and nothing is written.
TEST(TavrelShow, UpgradeRefusesWhatIsNotTheEarlierLayout) {
    TestDir dir;
    QByteArray noise = previousLayout({"One", "Two"}) + QByteArray(380, '\xff');
    const QString path = dir.write("noise.cue", noise);
    const CliRun run = tavrelShow({"dump", "--upgrade", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("Tavrel file mismatch")) << qPrintable(run.err);
    EXPECT_EQ(dir.read("noise.cue"), noise);
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"noise.cue"});
}

// Every field of hostile records survives dump and write exactly: texts with
// tabs, line breaks, backslashes, control and high bytes, floats that the
// general format would round, -0, infinities and NaN with a payload; the
// records of the fuzz corpus too.
TEST(TavrelShow, DumpAndWriteRoundTripHostileRecordsExactly) {
    TestDir dir;
    const quint32 nanBits = 0x7fa00001;
    float payloadNan;
    std::memcpy(&payloadNan, &nanBits, 4);
    RecordBytes hostile = RecordBytes::cue("0", "c:\\temp\\new\\x41.wav\t;0,1",
                                           "tab\there\nline\rcr\\n\x01\x7f\x81\xff");
    hostile.f32(372, payloadNan).f64(376, -0.0).f64(384, 0.1 + 0.2);
    RecordBytes extremes = RecordBytes::cue("1", "3", QByteArray(120, '\\'));
    extremes.f32(372, 16777217.0f).f64(376, 1e308 * 10).f64(384, 5e-324);
    QByteArray show = hostile.bytes() + extremes.bytes();
    for (const QFileInfo& seed : QDir(FUZZ_CORPUS "/cuefile").entryInfoList(QDir::Files)) {
        QFile f(seed.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        for (qsizetype at = 0; at + 416 <= bytes.size(); at += 416)
            show += bytes.mid(at, 416);
    }
    const CliRun first = tavrelShow({"dump", dir.write("hostile.cue", show)});
    ASSERT_EQ(first.status, 0) << qPrintable(first.err);
    ASSERT_EQ(tavrelShow({"write", dir.path("again.cue")}, first.out.toUtf8()).status, 0);
    const CliRun second = tavrelShow({"dump", dir.path("again.cue")});
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(first.out.count('\n'), show.size() / 416) << "one line per cue";
    EXPECT_TRUE(first.out.contains("Description=tab\\there\\nline\\rcr\\\\n\\x01\\x7f"));
    EXPECT_TRUE(first.out.contains("\tTimeOffset=NaN(0x7fa00001)\tStartTime=-0\t"));
    EXPECT_TRUE(first.out.contains("\tStopTime=0.30000000000000004\n"));
}

TEST(TavrelShow, ADumpThatCannotBeWrittenFails) {
    TestDir dir;
    const QString path = dir.write("s.cue", RecordBytes::cue("0", "a.wav").bytes());
    QProcess p;
    p.setStandardOutputFile("/dev/full");
    p.start(TAVREL_SHOW_BIN, {"dump", path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("No space left on device"));
}
