// SPDX-License-Identifier: GPL-3.0-or-later
// The pre-show check, through the core and through tavrel-show.
#include "audio/testmedia.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/showcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QStringList lines(const std::vector<ShowCheck::Problem>& problems) {
    QStringList out;
    for (const auto& p : problems)
        out << p.line();
    return out;
}

// A sound file whose header promises 4 s but whose data stops after about 2 s,
// as a copy cut short leaves it.
QString cutWav(const TestDir& dir) {
    const QString path = writeConstWav(dir, "cut.wav", 4 * 44100, 0.25f, 2, 16);
    QFile f(path);
    EXPECT_TRUE(f.resize(44 + 2 * 44100 * 4));
    return path;
}

} // namespace

TEST(ShowCheck, FindsEachKindOfProblemWithItsCueNumber) {
    TestDir dir;
    const QString tone = writeConstWav(dir, "tone.wav", 3 * 44100, 0.25f, 2, 16);
    const QString cut = cutWav(dir);
    dir.write("list.m3u", "tone.wav\r\nnot-there.mp3\r\n");
    std::vector<CueRecord> cues(10, newCueRecord(Settings{}));
    cues[0].File = "tone.wav"; // fine, relative to the show
    cues[1].File = "missing.wav";
    cues[2].File = cut;
    cues[2].StopTime = 3.5;
    cues[3].File = cut;
    cues[3].StopTime = 1.5; // the part that is there plays
    cues[4].File = "12";
    cues[4].Action = "3";
    cues[5].File = "1";
    cues[5].TimeTrigger = true;
    cues[5].TimeRefCue = 5; // an action cue
    cues[6].File = "list.m3u";
    cues[7].File = "GO";
    cues[7].CueType = "9"; // an OSC command: nothing to find
    cues[8].File = "intro.mp4;0,100";
    cues[8].CueType = "4";
    cues[9].File = "2";
    cues[9].Action = "4"; // stops cue 2, which plays a (missing) file: no problem of its own

    ShowCheck check(dir.root());
    const QStringList found = lines(check.run(cues));
    EXPECT_EQ(found, (QStringList{
                         "Cue 2: missing file missing.wav",
                         "Cue 3: " + cut + " decodes to 2 s only; the cue stops at 3.5 s",
                         "Cue 5: Fade Out names cue 12, past the end of the show (10 cues)",
                         "Cue 6: the time line watches cue 5, which is an action cue",
                         "Cue 7: playlist list.m3u: missing entry not-there.mp3",
                         "Cue 9: missing file intro.mp4",
                     }));
}

// Every file a sound cue names is decoded as the player opens it, whatever
// its extension: a text file, random bytes named ".mid", a file that cannot
// be read are each named with their cue.
TEST(ShowCheck, EveryFileIsDecodedAsThePlayerWouldWhateverItsName) {
    TestDir dir;
    const QString tone = writeConstWav(dir, "Tone.WAV", 44100, 0.25f, 2, 16);
    const QString text = dir.write("notes.txt", "not a sound at all\n");
    QByteArray noise(2000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 256);
    const QString song = dir.write("song.mid", noise);
    std::vector<CueRecord> cues(4, newCueRecord(Settings{}));
    cues[0].File = tone;
    cues[1].File = text;
    cues[2].File = song;
    cues[3].File = "/proc/self/mem";
    ShowCheck check(dir.root());
    const QStringList found = lines(check.run(cues));
    EXPECT_EQ(found, (QStringList{"Cue 2: " + text + " cannot be decoded",
                                  "Cue 3: " + song + " cannot be decoded",
                                  "Cue 4: /proc/self/mem cannot be decoded"}));
}

TEST(ShowCheck, ReferencesToNothingAndToCommandsAreTold) {
    std::vector<CueRecord> cues(4, newCueRecord(Settings{}));
    cues[0].File = "NOTE 60";
    cues[0].CueType = "6";
    cues[1].File = "1";
    cues[1].Action = "1"; // pauses a MIDI command
    cues[2].File = "0";   // refers to no cue: a delay
    cues[3].File = "4";
    cues[3].Action = "5";
    TestDir dir;
    EXPECT_EQ(lines(ShowCheck(dir.root()).run(cues)),
              (QStringList{"Cue 2: Pause names cue 1, which is a command cue",
                           "Cue 4: Wait for End names itself"}));
}
