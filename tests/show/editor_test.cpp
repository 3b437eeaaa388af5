// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor's work without a window: the save checks and their
// messages, the record built from the controls, the cue call, the list
// commands and the crash safety of the commands that shift records.
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/show/cuesave.h"
#include "tavrel/show/listedit.h"
#include "tavrel/show/show.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct EditorCore : ::testing::Test {
    TestDir dir;
    IniFile ini{dir.path("tavrel.ini")};
    ShowHooks hooks;
    Show show{ini, hooks};
    Settings settings;
    ScopedScriptedDialogs dialogs;
    CueSave save{show, settings};
    QString savedCwd = QDir::currentPath();
    ~EditorCore() override { QDir::setCurrent(savedCwd); }

    // A show of `count` cues Q1.. playing a.wav (which exists).
    QString open(int count, const std::function<void(int, CueRecord&)>& edit = {}) {
        dir.write("a.wav", "RIFF");
        const QString path = dir.path("show.cue");
        writeTestShow(path, count, [&](int i, CueRecord& r) {
            r.File = "a.wav";
            if (edit) edit(i, r);
        });
        show.setCueFilePath(path);
        show.OpenCueFile();
        return path;
    }
    QByteArray bytes() const { return dir.read("show.cue"); }
    // A sound cue in the editor, as Add leaves it, numbered after the last.
    EditorValues added(const QString& file = "a.wav") {
        EditorValues v;
        v.description = "Rain";
        v.file = file;
        v.cueNumber = QString::number(show.file().count() + 1);
        return v;
    }
    CueSave::Outcome saveAs(EditorValues& v, EditorMode mode = EditorMode::Add, int row = 0,
                            const QString& lastFile = {}) {
        EditorFlags flags;
        return save.save(v, flags, mode, row, lastFile);
    }
    CueRecord record(int i) { return show.file().read(i); }
};

} // namespace

// Every refusal of the save: its message, nothing written, and the fault mark
// where the cue must not be played.
TEST_F(EditorCore, EachSaveCheckShowsItsMessageAndWritesNothing) {
    open(3, [](int i, CueRecord& r) {
        if (i == 2) r.File = "1"; // cue 3 acts on cue 1
    });
    dir.write("clip.mp4", "x");
    struct Case {
        const char* name;
        std::function<void(EditorValues&)> edit;
        const char* title;
        bool fault;
    };
    const QString longName = dir.root() + "/sub/" + QString(121 - dir.root().size() - 5, 'n');
    const std::vector<Case> cases = {
        {"missing file", [](EditorValues& v) { v.file = "gone.wav"; }, "Missing File", true},
        {"bad sequence then missing", [](EditorValues& v) { v.file = "4"; }, "Missing File", true},
        {"time line on an action cue",
         [](EditorValues& v) {
             v.timeLine = true;
             v.timeCue = "3";
         },
         "Action cue selected", true},
        {"time line on timecode without a timecode",
         [](EditorValues& v) {
             v.timeLine = true;
             v.timeCue = "0";
             v.timeSpot = "10.5";
         },
         "Timecode", true},
        {"a timecode in a watched cue",
         [](EditorValues& v) {
             v.timeLine = true;
             v.timeCue = "1";
             v.timeSpot = "00:00:10:00";
         },
         "Timecode", true},
        {"timecode cue of no timecode",
         [](EditorValues& v) {
             v.type = timecode::TimecodeType;
             v.file = "ltc 31";
         },
         "Timecode cue problem", true},
        {"action cue without description",
         [](EditorValues& v) {
             v.file = "1";
             v.description.clear();
         },
         "Could not Save", true},
        {"no file (video type)",
         [](EditorValues& v) {
             v.type = 4;
             v.file.clear();
         },
         "Could not Save", true},
        {"video at brightness 0",
         [](EditorValues& v) {
             v.type = 4;
             v.file = "clip.mp4";
             v.level2L = 0;
         },
         "Video brightness", false},
        {"name of 121 characters",
         [&](EditorValues& v) {
             v.type = 4;
             v.file = longName;
         },
         "Could not Save", true},
    };
    const QByteArray before = bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        EditorValues v = added();
        c.edit(v);
        const CueSave::Outcome out = saveAs(v);
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.back().title, c.title);
        EXPECT_FALSE(out.written);
        EXPECT_EQ(out.fault, c.fault);
        EXPECT_EQ(bytes(), before);
    }
    EXPECT_EQ(dialogs.messages.back().text,
              "Cue file path and name is too long (>120 letters). Please shorten it.");
}

TEST_F(EditorCore, BadSequenceComesFirstForAnOwnNumber) {
    open(2);
    EditorValues v = added("3"); // cue 3 acting on itself
    saveAs(v);
    ASSERT_EQ(dialogs.titles(), (QStringList{"Bad Sequence", "Missing File"}));
}

TEST_F(EditorCore, ANameOf120CharactersIsStored) {
    open(1);
    QDir().mkpath(dir.path("media"));
    const QString name = dir.path("media/") + "x";
    const QString file = name + QString(120 - name.size() - 4, 'a') + ".wav";
    ASSERT_EQ(file.size(), 120);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EditorValues v = added(file);
    ASSERT_TRUE(saveAs(v).written);
    EXPECT_EQ(record(1).File, file); // kept as chosen, capitals included
}

// The rules of the record that the edge cases of the editor name.
TEST_F(EditorCore, TheSaveRulesForFilesTypesAndLevels) {
    open(1);
    // A cue in the show's own folder keeps only its name.
    EditorValues own = added(dir.path("a.wav"));
    ASSERT_TRUE(saveAs(own).written);
    EXPECT_EQ(record(1).File, "a.wav");

    // intro.MP4 on a Normal cue becomes a Video cue with its start and run time.
    dir.write("intro.MP4", "x");
    EditorValues intro = added("intro.MP4");
    intro.runTime = "123";
    ASSERT_TRUE(saveAs(intro).written);
    EXPECT_EQ(record(2).CueType, "4");
    EXPECT_EQ(record(2).File, "intro.MP4;0,123"); // the name as it is on disk
    // Without a run time the length is unknown.
    EditorValues unknown = added("intro.MP4");
    ASSERT_TRUE(saveAs(unknown).written);
    EXPECT_EQ(record(3).File, "intro.MP4;0,99999");

    // Slave Video "Adv at End" stores 7.
    EditorValues slave = added("intro.mp4");
    slave.type = 5;
    slave.advance = 1;
    ASSERT_TRUE(saveAs(slave, EditorMode::Add, 0, "intro.mp4").written);
    EXPECT_EQ(record(4).Advance, "7");

    // Fade time 0 on a sound cue: the end levels are the start levels.
    EditorValues flat = added();
    flat.levelL = 40, flat.levelR = 30, flat.level2L = 90, flat.level2R = 80;
    flat.mixTime = "0";
    ASSERT_TRUE(saveAs(flat).written);
    EXPECT_EQ(record(5).Level2L, 40);
    EXPECT_EQ(record(5).Level2R, 30);
    EditorValues fading = flat;
    fading.mixTime = "20";
    ASSERT_TRUE(saveAs(fading).written);
    EXPECT_EQ(record(6).Level2L, 90);
}

// The typed OSC form is checked when the box is left and again on Save: what
// is wrong is said and nothing is written. The plain form keeps its check.
TEST_F(EditorCore, AnOscTextThatCannotBeSentIsNamedAndNotSaved) {
    open(1);
    const struct {
        const char* text;
        const char* error; // empty: accepted
    } cases[] = {
        {"/ch/01/mix/fader ,f 0.75", ""},
        {"/go ,", ""},
        {"/mixer/scene 4", ""},
        {"/ch/01/mix/fader ,f loud", "Message 1: \"loud\" is not a number (type f)."},
        {"/go ,i", "Message 1: the type tag \",i\" asks for more arguments than are given."},
        {"/mixer", "An OSC message must begin with a \"/\"\n\rand have at least one other "
                   "\"/\" in it."},
    };
    for (const auto& c : cases) {
        EditorValues v = added(c.text);
        v.type = 9;
        EditorFlags flags;
        dialogs.messages.clear();
        const EditorFocus focus = save.Edit2ExitTest(v, flags);
        if (*c.error) {
            EXPECT_EQ(focus, EditorFocus::File) << c.text;
            ASSERT_EQ(dialogs.messages.size(), 1u) << c.text;
            EXPECT_EQ(dialogs.messages.back().title, "OSC message error");
            EXPECT_EQ(dialogs.messages.back().text, c.error);
        } else {
            EXPECT_EQ(focus, EditorFocus::None) << c.text;
            EXPECT_TRUE(dialogs.messages.empty()) << c.text;
        }
    }
    const int before = show.file().count();
    EditorValues bad = added("/ch/01/mix/fader ,f loud");
    bad.type = 9;
    dialogs.messages.clear();
    const CueSave::Outcome refused = saveAs(bad);
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.focus, EditorFocus::File);
    EXPECT_EQ(show.file().count(), before);
    EditorValues good = added("/ch/01/mix/fader ,f 0.75");
    good.type = 9;
    ASSERT_TRUE(saveAs(good).written);
    EXPECT_EQ(record(before).File, "/ch/01/mix/fader ,f 0.75");
}

TEST_F(EditorCore, ZeroAsFileMakesAnIndependentAutoPlayCue) {
    open(1);
    EditorValues v = added("0");
    EditorFlags flags;
    save.Edit2ExitTest(v, flags);
    EXPECT_EQ(v.type, 2);
    EXPECT_EQ(v.advance, 1);
    EXPECT_TRUE(v.autoPlay);
    settings.Autocolor = true;
    save.context.autoColor = true;
    ASSERT_TRUE(saveAs(v).written);
    EXPECT_EQ(record(1).File, "0");
    EXPECT_EQ(record(1).TextColor, 0x2F90FFu); // orange wins over lime
}

// A Normal Time Line cue timed against a Normal cue would cut that cue when
// it is armed and never fire: the save warns and offers Independent; one
// timed against an Independent cue is saved without a word.
TEST_F(EditorCore, ANormalTimeLineCueOnANormalCueIsOfferedAsIndependent) {
    open(2, [](int i, CueRecord& r) { r.CueType = i == 0 ? "0" : "2"; });
    const struct {
        const char* watched;
        DialogButton answer;
        int type;
        bool asked;
    } cases[] = {{"1", Yes, 2, true}, {"1", No, 0, true}, {"2", Yes, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.watched) + (c.answer == Yes ? " yes" : " no"));
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        EditorValues v = added();
        v.type = 0;
        v.timeLine = true;
        v.timeCue = c.watched;
        v.timeSpot = "2.5";
        ASSERT_TRUE(saveAs(v).written);
        EXPECT_EQ(dialogs.titles().contains("Time Line cue"), c.asked);
        EXPECT_EQ(record(show.file().count() - 1).CueType, QString::number(c.type));
    }
}

TEST_F(EditorCore, AFilledRowSavesBackToTheSameBytes) {
    open(3, [](int i, CueRecord& r) {
        if (i != 1) return;
        r.Description = "Q2-Wind";
        r.LevelL = 55, r.Level2R = 70, r.FadeIn = 25, r.FadeTime = -30, r.FadeOut = 12;
        r.Eq3 = -6, r.Reverb2 = 600, r.Speakers = 16 | 32, r.Stereo = "0";
        r.TimeTrigger = true, r.TimeRefCue = 1, r.TimeOffset = 2.5f;
        r.TriggerKey = 14, r.Power = "3A", r.Card = "1", r.StartTime = 1.5;
    });
    const QByteArray before = bytes();
    EditorValues v = valuesFromRow(show.data().row(1), show.listRows()[1].description);
    EXPECT_EQ(v.call, "Q2");
    EXPECT_EQ(v.description, "Wind");
    EXPECT_TRUE(v.autoFade);
    v.cueNumber = "2";
    save.context.speakerCount = 8;
    dialogs.answers = {No}; // it stays the Normal Time Line cue it was
    ASSERT_TRUE(saveAs(v, EditorMode::Edit, 1).written);
    EXPECT_EQ(bytes(), before);
}

// A timecode cue and a Time Line cue on timecode: saved as typed, shown
// again as typed (the timecode as hh:mm:ss:ff, packed into the offset).
TEST_F(EditorCore, TimecodeCuesAndCuesOnTimecodeSaveAndShowAgain) {
    open(1);
    EditorValues out = added("ltc 25 01:00:00:00");
    out.type = timecode::TimecodeType;
    out.description.clear();
    ASSERT_TRUE(saveAs(out).written) << dialogs.titles().join(", ").toStdString();
    EXPECT_EQ(record(1).CueType, "10");
    EXPECT_EQ(record(1).Description, "Timecode - ltc 25 01:00:00:00");
    EditorValues at = added();
    at.type = 2;
    at.timeLine = true;
    at.timeCue = "0";
    at.timeSpot = "00:01:30:12";
    ASSERT_TRUE(saveAs(at).written) << dialogs.titles().join(", ").toStdString();
    EXPECT_EQ(record(2).TimeRefCue, 0);
    EXPECT_EQ(record(2).TimeOffset, float(90.12));
    const EditorValues shown = valuesFromRow(show.data().row(2), show.listRows()[2].description);
    EXPECT_EQ(shown.timeCue, "0");
    EXPECT_EQ(shown.timeSpot, "00:01:30:12");
    EXPECT_EQ(valuesFromRow(show.data().row(1), {}).type, timecode::TimecodeType);
}

TEST_F(EditorCore, SpeakersTheDeviceLacksAreDropped) {
    EditorValues v;
    v.stereoBoxes = {false, true, true, true, true};
    EXPECT_EQ(speakerMask(v, 8), 15);
    EXPECT_EQ(speakerMask(v, 6), 7);
    EXPECT_EQ(speakerMask(v, 2), 1); // the front pair is the card's pair
    v.stereoBoxes[0] = true;         // "All / Normal" wins
    EXPECT_EQ(speakerMask(v, 8), 0);
    v.stereo = false;
    v.monoBoxes.fill(true);
    EXPECT_EQ(speakerMask(v, 2), 16 | 32);
    EXPECT_EQ(speakerMask(v, 6), 0x3F0);
}

TEST(CueCall, NextCallFollowsTheLastDescription) {
    const struct {
        const char* last;
        int count;
        const char* call;
    } cases[] = {{"Q10-Thunder", 5, "Q12"},    {"AB7-x", 5, "AB9"},  {"Thunder", 5, ""},
                 {"Q10-Thunder", 1, "S1"},     {"12-Door", 3, "14"}, {"ABC1-x", 3, "ABC1"},
                 {"Long description-x", 3, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(nextCueCall(c.last, c.count), c.call) << c.last;
}

TEST_F(EditorCore, AddControlCueAndActionCueReminder) {
    open(3, [](int i, CueRecord& r) {
        if (i == 2) r.File = "2"; // cue 3 acts on cue 2
    });
    settings.AddControl = true;
    EditorValues v = added();
    ASSERT_TRUE(saveAs(v).written);
    ASSERT_EQ(show.file().count(), 5);
    EXPECT_EQ(record(4).Description, "Control cue for #4");
    EXPECT_EQ(record(4).File, "4");
    EXPECT_EQ(record(4).Action, "3");
    EXPECT_EQ(record(4).Advance, "1");

    settings.AddControl = false;
    dialogs.messages.clear();
    EditorValues edit = valuesFromRow(show.data().row(1), "Q2");
    edit.cueNumber = "2";
    ASSERT_TRUE(saveAs(edit, EditorMode::Edit, 1).written);
    EXPECT_EQ(dialogs.titles(), QStringList{"Check other cues"});
}

TEST_F(EditorCore, InsertRenumbersLaterReferencesInOneRewrite) {
    open(6, [](int i, CueRecord& r) {
        if (i == 5) r.File = "5"; // a Fade Out of cue 5
        if (i == 5) r.Action = "3";
    });
    EditorValues v = added();
    v.cueNumber = "3";
    ASSERT_TRUE(saveAs(v, EditorMode::Insert, 2).written);
    EXPECT_EQ(record(2).Description, "Rain");
    EXPECT_EQ(record(6).File, "6");
}

TEST_F(EditorCore, DeleteCopyAndPasteAtTheListLevel) {
    open(9, [](int i, CueRecord& r) {
        if (i == 8) r.File = "7"; // cue 9 fades cue 7
        if (i == 4) r.Description = "Thunder roll";
    });
    ListEdit list(show);
    dialogs.answers = {Yes};
    ASSERT_TRUE(list.deleteRow(4));
    EXPECT_EQ(dialogs.messages.back().text, "Delete Cue #5?\nThunder roll") << "names the cue";
    ASSERT_EQ(show.file().count(), 8);
    EXPECT_EQ(record(7).File, "6");

    // Three rows copied and pasted at row 1 land in their order.
    ASSERT_TRUE(list.copyRange(4, 6));
    ASSERT_TRUE(list.paste(1));
    EXPECT_FALSE(list.rangeMode());
    ASSERT_EQ(show.file().count(), 11);
    EXPECT_EQ(record(1).Description, "Q6");
    EXPECT_EQ(record(2).Description, "Q7");
    EXPECT_EQ(record(3).Description, "Q8");
    EXPECT_EQ(record(10).File, "9"); // the fade moved past three pasted cues

    // A range delete ending at the last record removes exactly the range.
    dialogs.answers = {Yes};
    ASSERT_TRUE(list.deleteRange(8, 10));
    EXPECT_EQ(dialogs.messages.back().text, "Delete Cues #9 thru #11?");
    EXPECT_EQ(show.file().count(), 8);
    EXPECT_EQ(record(7).Description, "Q6");

    EXPECT_FALSE(list.copyRange(0, ListEdit::RangeClipboardSize));
    EXPECT_EQ(dialogs.messages.back().title, "Selected Cue Limit");
}

// A show that cannot be replaced (an immutable folder stands in for a
// read-only or full disk) stays as it was, and the operator reads why.
TEST_F(EditorCore, AFailedRewriteLeavesTheShowAndSaysWhy) {
    const QString path = open(4);
    ListEdit list(show);
    list.copy(0);
    const QByteArray before = bytes();
    ScopedImmutable frozen(dir.root());
    if (!frozen.ok()) GTEST_SKIP() << "no immutable attribute here";
    EXPECT_FALSE(list.paste(2));
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().title, "Cue file not changed");
    EXPECT_TRUE(dialogs.messages.back().text.contains("Operation not permitted"))
        << qPrintable(dialogs.messages.back().text);
    EXPECT_EQ(show.file().count(), 4);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// The new show is written but cannot be opened again for writing (made
// immutable right after its rename): the box says the show changed, and the
// list shows the new show.
TEST_F(EditorCore, AReopenThatFailsAfterTheWriteSaysTheShowChanged) {
    const QString path = open(4);
    ListEdit list(show);
    list.copy(0);
    std::unique_ptr<ScopedImmutable> frozen;
    CueFile::setRewriteHook([&](SafeFile::Step step) {
        if (step == SafeFile::Step::Renamed) frozen = std::make_unique<ScopedImmutable>(path);
    });
    const bool pasted = list.paste(2);
    CueFile::setRewriteHook({});
    if (!frozen || !frozen->ok()) GTEST_SKIP() << "no immutable attribute here";
    EXPECT_FALSE(pasted);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().title, "Cue file changed");
    EXPECT_TRUE(dialogs.messages.back().text.contains("Operation not permitted"))
        << qPrintable(dialogs.messages.back().text);
    EXPECT_EQ(show.file().count(), 5);
    EXPECT_EQ(bytes().size(), 5 * CueRecord::Size);
}

// kill -9 in the middle of a paste of 20 cues into a 500-cue show: the show
// that remains is the old one or the new one, byte for byte. The child stops
// at each point of the write in turn and is killed there.
TEST(EditorCrash, AKilledPasteLeavesTheOldOrTheNewShow) {
    TestDir dir;
    const QString path = dir.path("big.cue");
    ASSERT_TRUE(writeTestShow(path, 500, [](int i, CueRecord& r) {
        r.File = i % 7 == 6 ? QString::number(i - 2) : "a.wav";
    }));
    const QByteArray old = dir.read("big.cue");
    std::vector<CueRecord> all;
    {
        CueFile f;
        ASSERT_TRUE(f.open(path));
        all = f.readAll();
    }
    const std::vector<CueRecord> range(all.begin() + 100, all.begin() + 120);
    std::vector<CueRecord> expected = all;
    insertRecordsIn(expected, 250, range);
    QByteArray fresh;
    for (const CueRecord& r : expected) {
        const CueRecord::Bytes b = r.toBytes();
        fresh.append(reinterpret_cast<const char*>(b.data()), CueRecord::Size);
    }

    for (const SafeFile::Step stopAt : {SafeFile::Step::TempWritten, SafeFile::Step::Renamed}) {
        QFile::remove(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            CueFile::setRewriteHook([&](SafeFile::Step step) {
                if (step != stopAt) return;
                (void)!::write(ready[1], "s", 1);
                for (;;)
                    ::pause();
            });
            CueFile f;
            if (f.open(path)) f.insertRecords(250, range);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        EXPECT_TRUE(WIFSIGNALED(status));
        const QByteArray left = dir.read("big.cue");
        EXPECT_EQ(left, stopAt == SafeFile::Step::TempWritten ? old : fresh);
    }
}

// A real clip: its length is read from the file, in tenths of a second.
TEST_F(EditorCore, AVideoCueTakesTheClipsRunTime) {
    open(1);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2",
                  "-pix_fmt", "yuv420p", dir.path("clip.MP4")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    EditorValues v = added("clip.MP4");
    ASSERT_TRUE(saveAs(v).written);
    EXPECT_EQ(record(1).CueType, "4");
    EXPECT_EQ(record(1).File, "clip.MP4;0,20");

    EditorValues video = added("clip.MP4");
    video.type = 4;
    EditorFlags flags;
    save.Edit2ExitTest(video, flags);
    EXPECT_EQ(video.runTime, "20");
    // Shown in minutes, seconds and tenths; a save from what is shown still
    // stores the clip's tenths.
    EXPECT_EQ(shownRunTime(video), "00:02.0");
    EditorValues shown = added("clip.MP4");
    shown.type = 4;
    shown.runTime = shownRunTime(video);
    ASSERT_TRUE(saveAs(shown).written);
    EXPECT_EQ(record(2).File, "clip.MP4;0,20");
    const struct {
        int type;
        const char* runTime;
        const char* shown;
    } cases[] = {{4, "755", "01:15.5"}, {5, "36000", "60:00.0"},
                 {8, "0", "00:00.0"},   {0, "01:05", "01:05"},
                 {4, "", ""},           {4, "soon", "soon"}};
    for (const auto& c : cases) {
        EditorValues e;
        e.type = c.type;
        e.runTime = c.runTime;
        EXPECT_EQ(shownRunTime(e), c.shown) << c.runTime;
    }
}

// A show that cannot be written: the save says why and the file stays.
TEST_F(EditorCore, ASaveOnAReadOnlyShowSaysWhy) {
    const QString path = open(2);
    ScopedImmutable frozen(path);
    if (!frozen.ok()) GTEST_SKIP() << "no immutable attribute here";
    show.OpenCueFile(); // opens read-only now
    const QByteArray before = bytes();
    EditorValues v = valuesFromRow(show.data().row(0), "Q1");
    v.cueNumber = "1";
    v.levelL = 10;
    const CueSave::Outcome out = saveAs(v, EditorMode::Edit, 0);
    EXPECT_FALSE(out.written);
    EXPECT_EQ(dialogs.messages.back().title, "Could not Save");
    EXPECT_TRUE(dialogs.messages.back().text.contains("read-only"))
        << qPrintable(dialogs.messages.back().text);
    EXPECT_EQ(bytes(), before);
}
