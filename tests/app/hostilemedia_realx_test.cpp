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
#include "tavrel/editor/tfileplot.h"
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
    QStringList bare;
    for (const QString& path : paths)
        bare << QFileInfo(path).fileName();
    EXPECT_EQ(filesOf(dir.path("Bundle/built.cue")), bare);
    EXPECT_EQ(playAndRecord(dir, dir.path("Bundle/built.cue"), server), HostileMedia::tones());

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

namespace {

struct HostileEditor : RealEditor {
    // The file dialog of "Browse for File", once it shows.
    QString waitForBrowse() { return x->waitForWindow("Select Sound or Video file", 20000); }
    bool shown(const QString& id) {
        return x->xdotool({"search", "--onlyvisible", "--name", "."}).split('\n').contains(id);
    }
    // Puts every character of `text` outside ASCII on a key of its own
    // (keycodes from 200 up, media keys no test uses), so that xdotool types
    // it as it types a letter. Left to itself xdotool remaps a spare key for
    // each such character and maps it back at once, and a program slow to
    // read the key (a sanitizer's build) reads it with the old map.
    void mapKeys(const QString& text) {
        QStringList lines;
        for (const uint c : text.toUcs4()) {
            if (c < 128 || mapped_.contains(c)) continue;
            lines << QStringLiteral("keycode %1 = U%2")
                         .arg(200 + mapped_.size())
                         .arg(c, 4, 16, QChar('0'));
            mapped_ << c;
        }
        if (lines.isEmpty()) return;
        QProcess xmodmap;
        xmodmap.setProcessEnvironment(x->environment());
        xmodmap.start("xmodmap", {"-"});
        xmodmap.write(lines.join('\n').toUtf8() + '\n');
        xmodmap.closeWriteChannel();
        EXPECT_TRUE(xmodmap.waitForFinished(10000) && xmodmap.exitCode() == 0)
            << xmodmap.readAllStandardError().toStdString();
        QThread::msleep(300); // the program reads the new map
    }
    QList<uint> mapped_;
    // Types `text` into the window that has the keyboard, the characters
    // outside ASCII one at a time, with time between them.
    void typeText(const QString& text) {
        mapKeys(text);
        QString ascii;
        const auto flush = [&] {
            if (!ascii.isEmpty()) x->xdotool({"type", "--delay", "10", ascii});
            ascii.clear();
        };
        for (const QChar* c = text.constData(); !c->isNull(); ++c) {
            if (c->unicode() < 128) {
                ascii += *c;
                continue;
            }
            flush();
            QString one(*c);
            if (c->isHighSurrogate()) one += *++c;
            x->xdotool({"type", "--delay", "120", one});
            QThread::msleep(60);
        }
        flush();
    }
    // Row `row`'s file chosen in the editor: the name typed into the file
    // dialog (or, with `inTheBox`, into the editor's file box), then Save.
    void chooseFile(int row, const QString& path, bool inTheBox) {
        SCOPED_TRACE(path.toStdString());
        const QString editor = openRowInEditor(row);
        ASSERT_FALSE(editor.isEmpty());
        ASSERT_TRUE(waitFor([&] { return x->xdotool({"getwindowfocus"}) == editor; }, 10000));
        if (inTheBox) {
            clickAt(editorControlOnScreen(editor, "Edit2"));
            x->xdotool({"key", "ctrl+a"});
            typeText(path);
            x->xdotool({"key", "Tab"});
        } else {
            clickAt(editorControlOnScreen(editor, "btnBrowse"));
            const QString browse = waitForBrowse();
            ASSERT_FALSE(browse.isEmpty());
            ASSERT_TRUE(waitFor([&] { return x->xdotool({"getwindowfocus"}) == browse; }, 10000));
            // A character lost on the way (see typeText) gives a name that
            // does not exist: the dialog says so and the name is typed again.
            for (int attempt = 0; attempt < 4 && shown(browse); ++attempt) {
                if (attempt > 0) {
                    // "File not found": a box of the dialog's title.
                    const QString ids = x->xdotool(
                        {"search", "--onlyvisible", "--name", "Select Sound or Video file"});
                    for (const QString& box : ids.split('\n', Qt::SkipEmptyParts)) {
                        if (box == browse) continue;
                        x->xdotool({"windowfocus", "--sync", box});
                        x->xdotool({"key", "Return"});
                    }
                    if (!waitFor([&] { return x->xdotool({"getwindowfocus"}) == browse; }, 5000))
                        x->xdotool({"windowfocus", "--sync", browse});
                    x->xdotool({"key", "ctrl+a"});
                }
                typeText(path);
                x->xdotool({"key", "Return"});
                waitFor([&] { return !shown(browse) || x->xdotool({"getwindowfocus"}) != browse; },
                        10000);
                QThread::msleep(200);
            }
            ASSERT_FALSE(shown(browse)) << "the file dialog did not take the name";
        }
        // The stop time the old file gave goes: play to the new one's end.
        clickAt(editorControlOnScreen(editor, "Stoptime"));
        x->xdotool({"key", "ctrl+a"});
        x->xdotool({"type", "0"});
        x->xdotool({"key", "Tab"});
        x->xdotool({"windowfocus", "--sync", editor});
        x->xdotool({"key", "alt+a"});
        ASSERT_TRUE(waitFor([&] { return !editorShown(); }, 20000)) << "the editor did not save";
    }
};

} // namespace

// The same tree through the editor: each name typed into the file dialog
// (names with "*" or "?", which Qt's dialog takes as a filter, and with '"',
// which it takes as a list of names, into the editor's file box) and saved; the show stores each
// name exactly, its plot draws, check is clean and every cue plays its own file.
TEST_F(HostileEditor, AddedThroughTheFileBoxEveryNameIsStoredExactlyAndPlays) {
    JackServer server(256);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    ASSERT_TRUE(HostileMedia::make(dir, "Media Tree"));
    const QStringList paths = HostileMedia::paths(dir, "Media Tree");
    showFile = dir.path("edited.cue");
    ASSERT_TRUE(writeTestShow(showFile, int(paths.size()), [&](int i, CueRecord& r) {
        r.Description = "Q" + QString::number(i + 1);
        r.File = paths[0]; // the lead-in until the editor gives each its own
    }));
    start(0);
    for (qsizetype i = 1; i < paths.size(); ++i) {
        const QString name = QFileInfo(paths[i]).fileName();
        chooseFile(int(i), paths[i],
                   name.contains('*') || name.contains('?') || name.contains('"'));
        if (HasFatalFailure()) {
            keep(x->screenshot(), "hostile-editor-failed");
            return;
        }
    }
    // The plot of the cue whose folder is an emoji and whose name is CJK
    // draws its waveform (lime on black).
    const QString editor = openRowInEditor(4);
    ASSERT_FALSE(editor.isEmpty());
    clickAt(editorControlOnScreen(editor, "btnStartStop"));
    const QString plot = x->waitForWindow("Plot");
    ASSERT_FALSE(plot.isEmpty()) << "no plot window";
    Tfileplot probe(nullptr, {});
    probe.adjustSize();
    const QRect box(x->windowGeometry(plot).topLeft() + probe.paintBox()->mapTo(&probe, QPoint()),
                    QSize(Tfileplot::PlotWidth, Tfileplot::PlotHeight));
    const auto lime = [&] {
        const QImage picture = x->screenshot().copy(box);
        int n = 0;
        for (int py = 0; py < picture.height(); ++py)
            for (int px = 0; px < picture.width(); ++px)
                n += picture.pixel(px, py) == qRgb(0, 255, 0);
        return n;
    };
    // A column is at least 0.02 s: the 0.4 s tone fills about 20 of them.
    EXPECT_TRUE(waitFor([&] { return lime() > 1000; }, 20000)) << lime();
    keep(x->screenshot(), "hostile-plot");
    stop();
    EXPECT_EQ(filesOf(showFile), paths);
    const CliRun check = tavrelShow({"check", showFile});
    EXPECT_EQ(check.status, 0) << qPrintable(check.out + check.err);
    expectPlotsDraw(showFile, dir.root());
    playThrough(showFile);
    EXPECT_EQ(playAndRecord(dir, showFile, server), HostileMedia::tones());
}
