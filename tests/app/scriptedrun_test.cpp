// The program itself, run as run-demo runs it: one GO, the show plays through
// by itself and the program closes once nothing plays or waits.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/testdir.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs tavrel on the show with --go --exit-when-done (at most 30 s); returns
// its log.
QString runShow(const TestDir& dir, const QString& show) {
    const QString ini = dir.path("tavrel.ini");
    IniFile(ini).writeString("Settings", "Logging", "1");
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    p.setProcessEnvironment(env);
    p.start(TAVREL_BIN,
            {show, "--settings", ini, "--go", "--exit-when-done", "--exit-after", "30"});
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(60000)) << "still running";
    if (p.state() != QProcess::NotRunning) p.kill();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile log(dir.path("LogFile.txt"));
    log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll());
}

} // namespace

// A cue whose stop time lies before its start time plays from its start to
// the end of its file, ends there, moves on at its end, and the run closes.
TEST(ScriptedRun, ACueStoppingBeforeItsStartEndsAtTheEndOfItsFileAndTheRunCloses) {
    TestDir dir;
    const QString sound = writeConstWav(dir, "tone.wav", 4 * 44100, 0.25f);
    const QString show = dir.path("show.cue");
    {
        CueFile f;
        f.open(show, true);
        const Settings s;
        CueRecord r = newCueRecord(s);
        r.Description = "Starts at 3, stops at 1";
        r.File = sound;
        r.StartTime = 3;
        r.StopTime = 1;
        r.Advance = "1";
        f.write(0, r);
        r.Description = "Played after the first ends";
        r.StartTime = 3.5;
        r.StopTime = 0;
        r.Advance = "0";
        r.AutoPlay = "1";
        f.write(1, r);
    }
    const QString log = runShow(dir, show);
    EXPECT_TRUE(log.contains("Playing 1 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Playing 2 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Scripted run done")) << log.toStdString();
}
