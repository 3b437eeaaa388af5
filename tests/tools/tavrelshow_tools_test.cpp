// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-show's file tools as a production manager scripts them: the real
// program, real files, real signals.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/recordbytes.h"
#include "support/straceoptions.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/tools/cuefiletools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct CliRun {
    int status;
    QString out;
    QString err;
};

CliRun tavrelShow(const QStringList& args, const QString& program = TAVREL_SHOW_BIN) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Every file below `root`, with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDir dir(root);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            const auto sub = snapshot(info.filePath());
            for (auto it = sub.begin(); it != sub.end(); ++it)
                files.insert(info.fileName() + '/' + it.key(), it.value());
        } else {
            QFile f(info.filePath());
            f.open(QIODevice::ReadOnly);
            files.insert(info.fileName(), f.readAll());
        }
    }
    return files;
}

// A show in show/ whose cues name files in media/ and below, by full path
// and by a path relative to the show.
QString mediaShow(const TestDir& dir) {
    QDir().mkpath(dir.path("show"));
    QDir().mkpath(dir.path("media/fx"));
    const QString music = writeConstWav(dir, "media/music.wav", 2 * 44100, 0.25f, 2, 16);
    writeConstWav(dir, "media/fx/Bell.wav", 44100, 0.25f, 2, 16);
    const QString show = dir.path("show/show.cue");
    EXPECT_TRUE(writeTestShow(show, 3, [&](int i, CueRecord& r) {
        r.File = i == 0 ? music : i == 1 ? "../media/fx/bell.wav" : "1";
        if (i == 2) r.Action = "3";
        r.Advance = "1";
        r.AutoPlay = i > 0 ? "1" : "0";
    }));
    return show;
}

} // namespace

TEST(TavrelShowTools, ABundleMovedElsewhereChecksCleanAndPlaysAndTheShowIsUnchanged) {
    TestDir dir;
    const QString show = mediaShow(dir);
    const auto before = snapshot(dir.root());
    const CliRun bundle = tavrelShow({"bundle", show, dir.path("bundle")});
    ASSERT_EQ(bundle.status, 0) << qPrintable(bundle.err + bundle.out);
    EXPECT_TRUE(bundle.out.contains("2 files copied.")) << qPrintable(bundle.out);
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(snapshot(dir.root()).value(it.key()), it.value()) << qPrintable(it.key());

    TestDir venue;
    const QString moved = venue.path("tour");
    ASSERT_TRUE(QDir().rename(dir.path("bundle"), moved)); // another place, other names above it
    QDir(dir.path("media")).removeRecursively();           // the originals are gone
    const CliRun check = tavrelShow({"check", moved + "/show.cue"});
    EXPECT_EQ(check.status, 0) << qPrintable(check.out + check.err);
    EXPECT_EQ(check.out, "");

    // The moved show plays through on the dummy card, as run-demo runs it.
    IniFile(venue.path("tavrel.ini")).writeString("Settings", "Logging", "1");
    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    play.setProcessEnvironment(env);
    play.setWorkingDirectory(venue.root());
    ASSERT_TRUE(useFreeNetworkPorts(venue.path("tavrel.ini")));
    play.start(TAVREL_BIN, {moved + "/show.cue", "--settings", venue.path("tavrel.ini"), "--go",
                            "--exit-when-done", "--exit-after", "30"});
    ASSERT_TRUE(play.waitForFinished(60000));
    EXPECT_EQ(play.exitCode(), 0);
    const QString log = QString::fromUtf8(venue.read("LogFile.txt")); // one log for the run
    EXPECT_TRUE(log.contains("Playing 1 ") && log.contains("Playing 2 ")) << qPrintable(log);
    EXPECT_FALSE(log.contains("Missing Sound File")) << qPrintable(log);
}

TEST(TavrelShowTools, CheckReportsProblemsWithExitOneAndChangesNoByte) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    ASSERT_TRUE(writeTestShow(show, 2, [&](int i, CueRecord& r) {
        r.File = i == 0 ? "gone.wav" : "9";
        r.Action = i == 0 ? "0" : "3";
    }));
    const QByteArray bytes = dir.read("show.cue");
    const QDateTime modified = QFileInfo(show).lastModified();
    const CliRun run = tavrelShow({"check", show});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Cue 1: missing file gone.wav\n"
                       "Cue 2: Fade Out names cue 9, past the end of the show (2 cues)\n");
    EXPECT_EQ(dir.read("show.cue"), bytes);
    EXPECT_EQ(QFileInfo(show).lastModified(), modified);
    EXPECT_EQ(tavrelShow({"check", dir.path("none.cue")}).status, 2);
}

// Texts of a cue file may hold line ends and quotes: every cue is still one
// line of the CSV and of the descriptions, with its texts quoted properly.
TEST(TavrelShowTools, CueTextsWithLineEndsAndQuotesExportOneLinePerCue) {
    TestDir dir;
    const QString show = dir.write(
        "show.cue", RecordBytes::cue("0", "say \"hi\",\nyes.wav", "two\r\nlines").bytes() +
                        RecordBytes::cue("0", "b.wav").bytes());
    ASSERT_EQ(tavrelShow({"csv", show, dir.path("s.csv")}).status, 0);
    const QList<QByteArray> csv = dir.read("s.csv").split('\n');
    ASSERT_EQ(csv.size(), 4); // header, two cues, nothing after the last line end
    EXPECT_TRUE(csv[1].startsWith("\"two  lines\",\"say \"\"hi\"\", yes.wav\",")) << csv[1].data();
    EXPECT_TRUE(csv[2].startsWith("\"cue\",\"b.wav\",")) << csv[2].data();
    ASSERT_EQ(tavrelShow({"descriptions", show, dir.path("d.txt")}).status, 0);
    EXPECT_EQ(dir.read("d.txt"),
              "Next Track\r\ntwo  lines  --  say \"hi\", yes.wav\r\ncue  --  b.wav\r\n");
}

// A show report damaged elsewhere, with a carriage return and a NUL inside a
// line: its CSV still has one line per record.
TEST(TavrelShowTools, AReportWithControlCharactersGivesOneCsvLinePerRecord) {
    TestDir dir;
    const QByteArray line("2026-12-15T20:15:01.250\tOSC\t3\tone\rtwo\0\tNormal\t\t\t\n", 49);
    const QString report = dir.write("ShowReport.txt", line + line);
    ASSERT_EQ(tavrelShow({"report", report, dir.path("r.csv")}).status, 0);
    EXPECT_EQ(dir.read("r.csv"),
              "time,source,cue,description,role,delay_ms,clock_ms,period_ms\n" +
                  QByteArray("2026-12-15T20:15:01.250,OSC,3,one two ,Normal,,,\n").repeated(2));
}

TEST(TavrelShowTools, EachToolDoesWhatItsMenuCommandDoes) {
    TestDir dir;
    const QString show = mediaShow(dir);
    // csv and descriptions: beside the show by default, or where asked.
    ASSERT_EQ(tavrelShow({"csv", show}).status, 0);
    EXPECT_TRUE(dir.read("show/show.csv").startsWith("Cue Name, Cue Sound File, SVR"));
    ASSERT_EQ(tavrelShow({"descriptions", show, dir.path("d.txt")}).status, 0);
    EXPECT_TRUE(dir.read("d.txt").startsWith("Next Track\r\nQ1  --  "));
    // build, then append the show to it.
    const QString built = dir.path("built.cue");
    IniFile(dir.path("tavrel.ini")).writeString("Settings", "FadeDur", "33");
    const CliRun build = tavrelShow({"--settings", dir.path("tavrel.ini"), "build", built,
                                     dir.path("media/music.wav"), dir.path("media/fx/Bell.wav")});
    ASSERT_EQ(build.status, 0) << qPrintable(build.err);
    EXPECT_EQ(QFileInfo(built).size(), 2 * 416);
    EXPECT_TRUE(tavrelShow({"dump", built}).out.contains("\tFadeTime=33\t")); // the settings' fade
    ASSERT_EQ(tavrelShow({"append", built, show}).status, 0);
    EXPECT_EQ(dir.read("built.cue").mid(2 * 416), dir.read("show/show.cue"));
    // relocate after the media moved into another tree.
    ASSERT_TRUE(QDir().rename(dir.path("media"), dir.path("moved")));
    const CliRun relocate = tavrelShow({"relocate", built, dir.path("moved")});
    EXPECT_EQ(relocate.status, 0) << qPrintable(relocate.out + relocate.err);
    EXPECT_EQ(tavrelShow({"check", built}).out, "");
    // import of a layout B file.
    RecordBytes old(308);
    old.str(0, 120, "Old").str(121, 120, "old.wav").str(300, 1, "0");
    const QString oldPath = dir.write("old.cue", old.bytes());
    ASSERT_EQ(tavrelShow({"import", "--layout", "B", oldPath, dir.path("new.cue")}).status, 0);
    EXPECT_EQ(QFileInfo(dir.path("new.cue")).size(), 416);
    // Failures exit non-zero with a message.
    for (const QStringList& args :
         {QStringList{"import", "--layout", "Q", oldPath, dir.path("x.cue")},
          QStringList{"import", "--layout", "A", oldPath, oldPath},
          QStringList{"append", built, oldPath}, QStringList{"bundle", show, dir.path("show")},
          QStringList{"build", dir.path("y.cue"), dir.path("none.wav")}}) {
        const CliRun failed = tavrelShow(args);
        EXPECT_EQ(failed.status, 2) << qPrintable(args.join(' '));
        EXPECT_FALSE(failed.err.isEmpty()) << qPrintable(args.join(' '));
    }
}

// import checks that its input has the layout named and never writes onto
// its input through a link; build, import and the exports replace an
// existing file only with --force.
TEST(TavrelShowTools, ImportChecksItsInputAndNoToolReplacesAFileWithoutForce) {
    TestDir dir;
    RecordBytes old(308);
    old.str(0, 120, "Old").str(121, 120, "old.wav").str(300, 1, "0");
    const QString oldPath = dir.write("old.cue", old.bytes() + old.bytes());
    ASSERT_TRUE(QFile::link(oldPath, dir.path("link.cue")));
    QByteArray noise(3000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const QString current = dir.write("current.cue", RecordBytes::cue("0", "a.wav").bytes());
    const struct {
        QStringList args;
        const char* says;
    } refused[] = {
        {{"--force", "import", "--layout", "B", oldPath, dir.path("link.cue")},
         "cannot be the same"},
        {{"import", "--layout", "B", dir.write("noise.cue", noise), dir.path("n.cue")},
         "not a cue file of that older layout"},
        {{"import", "--layout", "A", current, dir.path("a.cue")},
         "not a cue file of that older layout"},
        {{"import", "--layout", "C", oldPath, dir.path("c.cue")},
         "not a cue file of that older layout"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = tavrelShow(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << qPrintable(run.err);
    }
    EXPECT_EQ(dir.read("old.cue"), old.bytes() + old.bytes());
    EXPECT_FALSE(QFile::exists(dir.path("n.cue")));

    const QString target = dir.write("target.cue", "keep me");
    const QString wav = writeConstWav(dir, "w.wav", 441, 0.25f);
    for (const QStringList& args :
         {QStringList{"import", "--layout", "B", oldPath, target},
          QStringList{"build", target, wav}, QStringList{"csv", current, target}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = tavrelShow(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains("exists; not replaced (use --force")) << qPrintable(run.err);
        EXPECT_EQ(dir.read("target.cue"), "keep me");
    }
    EXPECT_EQ(tavrelShow({"--force", "import", "--layout", "B", oldPath, target}).status, 0);
    EXPECT_EQ(QFileInfo(target).size(), 2 * 416);
}

// Runs a bundle under strace, killed with SIGKILL as it enters the n-th
// rename: the media copies before it are whole, the one in flight is only a
// hidden temporary file.
TEST(TavrelShowTools, ABundleKilledHalfwayLeavesNoPartialFileUnderARealName) {
    if (QProcess::execute("strace", {"-qq", "-o", "/dev/null", "true"}) != 0)
        GTEST_SKIP() << "strace is not available";
    TestDir dir;
    const QString show = mediaShow(dir);
    const QByteArray music = dir.read("media/music.wav");
    // Three renames: the two sound files, then the show.
    for (const auto& [call, n] : std::vector<std::pair<const char*, int>>{
             {"write", 1}, {"write", 4}, {"rename", 1}, {"rename", 2}, {"rename", 3}}) {
        {
            SCOPED_TRACE(QStringLiteral("killed at %1 #%2").arg(call).arg(n).toStdString());
            const QString target = dir.path(QStringLiteral("b-%1-%2").arg(call).arg(n));
            const CliRun run = tavrelShow(
                QStringList{"-f", "-qq", "-o", "/dev/null", "-e",
                            QStringLiteral("trace=%1").arg(call), "-e",
                            QStringLiteral("inject=%1:signal=KILL:when=%2").arg(call).arg(n)} +
                    straceSanitizerOptions() + QStringList{TAVREL_SHOW_BIN, "bundle", show, target},
                "strace");
            // Every name that is there holds a whole file.
            const QMap<QString, QByteArray> whole = {{"music.wav", music},
                                                     {"Bell.wav", dir.read("media/fx/Bell.wav")},
                                                     {"show.cue", {}}};
            for (const QString& name : QDir(target).entryList(QDir::Files)) {
                const QByteArray bytes = dir.read(target + '/' + name);
                ASSERT_TRUE(whole.contains(name)) << qPrintable(name);
                if (name == "show.cue")
                    EXPECT_EQ(bytes.size(), 3 * 416);
                else
                    EXPECT_EQ(bytes, whole[name]) << qPrintable(name);
            }
            EXPECT_EQ(run.status, -1) << "the bundle was not killed";
        }
    }
}

// A media tree with names a Linux user types: every name that fits is built
// into a cue naming it exactly; a name with ";" or too long for a cue is left
// out and named, and build exits 1.
TEST(TavrelShowTools, BuildKeepsEveryNameExactlyAndRefusesWhatACueCannotHold) {
    TestDir dir;
    const QStringList folders = {"Музыка", "🎭 Stage", "Łódź"};
    QStringList good;
    for (const QString& folder : folders)
        QDir().mkpath(dir.path(folder));
    for (const QString& name :
         {QString::fromUtf8("Музыка/Трек 1.wav"), QString::fromUtf8("🎭 Stage/雨の音.wav"),
          QString::fromUtf8("Łódź/It's \"quoted\".wav"), QString("Caps Music.WAV")})
        good << writeConstWav(dir, name, 4410, 0.25f);
    const QString semicolon = writeConstWav(dir, "semi;colon.wav", 4410, 0.25f);
    const QString longName =
        writeConstWav(dir, QString(60, QChar(0x0436)) + ".wav", 4410, 0.25f); // 3 + 120 bytes
    const QString show = dir.path("built.cue");
    const CliRun run =
        tavrelShow(QStringList{"build", show} + good + QStringList{semicolon, longName});
    EXPECT_EQ(run.status, 1) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("not added: " + semicolon)) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("not added: " + longName)) << qPrintable(run.err);
    QString failure;
    const auto records = CueFileTools::readShow(show, failure);
    ASSERT_TRUE(records) << qPrintable(failure);
    ASSERT_EQ(records->size(), size_t(good.size()));
    for (size_t i = 0; i < records->size(); ++i)
        EXPECT_EQ((*records)[i].File, good[qsizetype(i)]);
    const CliRun check = tavrelShow({"check", show});
    EXPECT_EQ(check.status, 0) << qPrintable(check.out);
}
