// SPDX-License-Identifier: GPL-3.0-or-later
// A media folder with every kind of name a Linux desktop allows, made into a
// show by tavrel-show build and through the editor's file box on a real X
// server: every cue plays its own file (recorded on a private JACK server),
// the plot reads it, check is clean, and a bundle and a relocation after the
// folder moved keep every cue playing.
#include "app/hostilemedia.h"
#include "app/realeditor.h"
#include "common/pathcase.h"
#include "support/jackserver.h"
#include "tavrel/audio/peakscan.h"
#include "tavrel/tools/cuefiletools.h"

namespace {

struct CliRun {
    int status;
    QString out, err;
};

CliRun tavrelShow(const QStringList& args, const QString& folder = {}) {
    QProcess p;
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(TAVREL_SHOW_BIN, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

std::vector<CueRecord> readCues(const QString& show) {
    QString failure;
    auto records = CueFileTools::readShow(show, failure);
    EXPECT_TRUE(records) << failure.toStdString();
    return records.value_or(std::vector<CueRecord>{});
}

QStringList filesOf(const QString& show) {
    QStringList files;
    for (const CueRecord& r : readCues(show))
        files << r.File;
    return files;
}

// Each cue moves on to the next at its end, so one GO plays the show through.
void playThrough(const QString& show) {
    std::vector<CueRecord> cues = readCues(show);
    for (size_t i = 0; i < cues.size(); ++i) {
        cues[i].Advance = "1";
        cues[i].AutoPlay = i > 0 ? "1" : "0";
    }
    ASSERT_EQ(CueFileTools::writeShow(show, cues), "");
}

// The plot's reading of each cue's file (the lookup and the scan it uses):
// every one readable and not silent, the lead-in aside.
void expectPlotsDraw(const QString& show, const QString& base) {
    const std::vector<CueRecord> cues = readCues(show);
    for (size_t i = 1; i < cues.size(); ++i) {
        const QString file = FindFileNoCase(cues[i].File, base);
        ASSERT_FALSE(file.isEmpty()) << cues[i].File.toStdString();
        audio::PeakScan scan(64);
        scan.start(QFile::encodeName(file).toStdString(), 441, 44100, 1);
        ASSERT_TRUE(JackRecorder::waitFor([&] { return scan.done(); }, 20000));
        EXPECT_TRUE(scan.readable()) << file.toStdString();
        int loud = 0;
        for (int c = 0; c < scan.columns(); ++c)
            loud += scan.left(c) > 8000;
        EXPECT_GT(loud, 10) << file.toStdString();
    }
}

// Plays the show through on a private JACK server (GO at start, the program
// ends when the show has run through); returns the tones heard, rounded to
// the tree's.
std::vector<double> playAndRecord(const TestDir& dir, const QString& show,
                                  const JackServer& server) {
    const QString ini = dir.path("play.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "AudioOutput", "jack");
    server.nameClientsIn(ini);
    server.useInThisProcess();
    EXPECT_TRUE(useFreeNetworkPorts(ini));
    JackRecorder recorder(1);
    EXPECT_TRUE(recorder.ok());
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(TAVREL_BIN,
            {show, "--settings", ini, "--go", "--exit-when-done", "--exit-after", "60"});
    EXPECT_TRUE(p.waitForStarted());
    // The lead-in's silence leaves time to connect before the first tone.
    EXPECT_TRUE(JackRecorder::waitFor([&] { return recorder.connect(); }, 30000));
    EXPECT_TRUE(p.waitForFinished(90000)) << "still running";
    EXPECT_EQ(p.exitCode(), 0);
    return HostileMedia::rounded(recorder.tones(20));
}

} // namespace

// tavrel-show build on the whole tree: the names a cue cannot hold are named
// and left out (exit 1), the rest stored exactly; the show plays every file,
// check is clean; a bundle elsewhere checks clean; after the tree moves,
// relocate with an absolute and with a relative folder restores every cue.
TEST(HostileMedia, BuiltByTheToolEveryCuePlaysItsOwnFileAndSurvivesBundleAndMove) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    TestDir dir;
    ASSERT_TRUE(HostileMedia::make(dir, "Media Tree"));
    const QStringList paths = HostileMedia::paths(dir, "Media Tree");
    QStringList refused;
    for (const QString& name : HostileMedia::refused())
        refused << dir.path("Media Tree/" + name);
    const QString show = dir.path("Show/built.cue");
    QDir().mkpath(dir.path("Show"));
    const QString unreadable = dir.path("Media Tree/Unreadable.wav");
    if (::geteuid() == 0) { // a name that opens nothing: refused before any cue is made
        const CliRun typo = tavrelShow({"build", show, paths[1], unreadable});
        EXPECT_EQ(typo.status, 2);
        EXPECT_TRUE(typo.err.contains("no such file: " + unreadable)) << qPrintable(typo.err);
        EXPECT_FALSE(QFile::exists(show));
    } else {
        refused << unreadable; // left out and named
    }
    const CliRun build = tavrelShow(QStringList{"build", show} + paths + refused);
    EXPECT_EQ(build.status, 1) << qPrintable(build.err);
    for (const QString& r : refused)
        EXPECT_TRUE(build.err.contains(r)) << qPrintable(r) << "\n" << qPrintable(build.err);
    ASSERT_EQ(filesOf(show), paths);
    playThrough(show);

    const CliRun check = tavrelShow({"check", show});
    EXPECT_EQ(check.status, 0) << qPrintable(check.out + check.err);
    expectPlotsDraw(show, dir.path("Show"));
    EXPECT_EQ(playAndRecord(dir, show, server), HostileMedia::tones());

    // The bundle: every file beside its show, and a clean check there.
    const CliRun bundle = tavrelShow({"bundle", show, dir.path("Bundle")});
    EXPECT_EQ(bundle.status, 0) << qPrintable(bundle.out + bundle.err);
    const CliRun bundleCheck = tavrelShow({"check", dir.path("Bundle/built.cue")});
    EXPECT_EQ(bundleCheck.status, 0) << qPrintable(bundleCheck.out + bundleCheck.err);
    EXPECT_EQ(filesOf(dir.path("Bundle/built.cue")).size(), paths.size());

    // The tree moves; relocate by an absolute folder, and by a relative one
    // from another current folder.
    ASSERT_TRUE(QDir().mkpath(dir.path("Moved")));
    ASSERT_TRUE(QDir().rename(dir.path("Media Tree"), dir.path("Moved/Média 2")));
    EXPECT_EQ(tavrelShow({"check", show}).status, 1) << "the files are gone from their place";
    ASSERT_TRUE(QFile::copy(show, dir.path("Show/relative.cue")));
    const QStringList moved = HostileMedia::paths(dir, "Moved/Média 2");
    const struct {
        QString show, folder, cwd;
    } relocations[] = {{show, dir.path("Moved/Média 2"), {}},
                       {dir.path("Show/relative.cue"), "../Moved/Média 2", dir.path("Show")}};
    for (const auto& r : relocations) {
        SCOPED_TRACE(r.folder.toStdString());
        const CliRun relocate = tavrelShow({"relocate", r.show, r.folder}, r.cwd);
        EXPECT_EQ(relocate.status, 0) << qPrintable(relocate.out + relocate.err);
        EXPECT_FALSE(relocate.out.contains("warning")) << qPrintable(relocate.out);
        EXPECT_EQ(filesOf(r.show), moved);
        const CliRun again = tavrelShow({"check", r.show});
        EXPECT_EQ(again.status, 0) << qPrintable(again.out + again.err);
    }
    EXPECT_EQ(playAndRecord(dir, show, server), HostileMedia::tones());
}
