// SPDX-License-Identifier: GPL-3.0-or-later
// The pre-show check, through the core and through tavrel-show.
#include "audio/testmedia.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/showcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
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

// A WAV file made byte by byte: a format chunk as given, then a data chunk
// whose size field says `declared` bytes, followed by `held` bytes of a
// 440 Hz tone in the format given.
QByteArray rawWav(quint16 tag, quint16 channels, quint16 bits, quint32 declared, int held) {
    const quint16 block = quint16(channels * bits / 8);
    QByteArray fmt;
    const auto put = [](QByteArray& b, quint32 v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            b.append(char((v >> (8 * k)) & 0xFF));
    };
    put(fmt, tag, 2);
    put(fmt, channels, 2);
    put(fmt, 44100, 4);
    put(fmt, 44100u * block, 4);
    put(fmt, block, 2);
    put(fmt, bits, 2);
    QByteArray data;
    for (int i = 0; data.size() < held; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 440 * i / 44100.0);
        if (bits == 8)
            put(data, quint32(128 + int(v * 127)), 1);
        else
            put(data, quint32(qint16(v * 32767)) & 0xFFFF, 2);
    }
    data.truncate(held);
    QByteArray body = "WAVEfmt ";
    put(body, quint32(fmt.size()), 4);
    body += fmt + "data";
    put(body, declared, 4);
    body += data;
    QByteArray file = "RIFF";
    put(file, quint32(body.size()), 4);
    return file + body;
}

} // namespace

// The player and the check read a WAV file the same way: an 8-bit file
// plays; a file whose header promises more than it holds plays what is there
// (the check says so when the cue plays to the end); a format chunk that
// names no codec, or no channels, is refused by both.
TEST(ShowCheck, SaysOfEachOddWavWhatThePlayerDoesWithIt) {
    TestDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        double plays;      // seconds the player's opener gives; < 0: refused
        const char* check; // after the path; empty: no problem
    } cases[] = {
        {"8-bit.wav", rawWav(1, 1, 8, 44100, 44100), 1.0, ""},
        {"cut.wav", rawWav(1, 1, 16, 5 * 44100 * 2, 2000), 1000 / 44100.0,
         " is cut short: its header gives 5 s, the file holds 0.02268 s (played as far as it "
         "goes)"},
        {"unknown codec.wav", rawWav(0x1234, 1, 16, 44100 * 2, 44100 * 2), -1,
         " cannot be decoded"},
        {"no channels.wav", rawWav(1, 0, 16, 44100 * 2, 44100 * 2), -1, " cannot be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.write(c.name, c.bytes);
        audio::Error error = audio::Error::Ok;
        const auto decoder = audio::AudioEngine::openFile(QFile::encodeName(path).toStdString(), 0,
                                                          audio::DefaultMixRate, &error);
        if (c.plays < 0) {
            EXPECT_EQ(decoder, nullptr);
        } else {
            ASSERT_NE(decoder, nullptr);
            EXPECT_NEAR(double(decoder->length()) / audio::DefaultMixRate, c.plays, 0.001);
        }
        std::vector<CueRecord> cues(1, newCueRecord(Settings{}));
        cues[0].File = path;
        ShowCheck check(dir.root());
        const QStringList found = lines(check.run(cues));
        EXPECT_EQ(found, *c.check ? QStringList{"Cue 1: " + path + c.check} : QStringList{});
    }
}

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
