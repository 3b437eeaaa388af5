// SPDX-License-Identifier: GPL-3.0-or-later
// Moving cues (exchanges with their reference rule, typed targets step by
// step), "Same" and the cue-add defaults, without windows, on real show
// files.
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/show/cuedefaults.h"
#include "tavrel/show/cuemove.h"
#include "tavrel/show/editorvalues.h"
#include "tavrel/show/settings.h"
#include "tavrel/show/show.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Every test works on a show file and an ini file in its own temporary directory. Member order
// matters: the ini path needs dir, and show is built from ini and hooks. The destructor body runs
// before the members are destroyed, so the process is back in its old working directory by the
// time dir goes away.
struct CueMoves : ::testing::Test {
    TestDir dir;
    IniFile ini{dir.path("tavrel.ini")};
    ShowHooks hooks;
    Show show{ini, hooks};
    ScopedScriptedDialogs dialogs;
    QString path = dir.path("show.cue");
    QString savedCwd = QDir::currentPath();
    ~CueMoves() override { QDir::setCurrent(savedCwd); }

    void open(int count, const std::function<void(int, CueRecord&)>& edit) {
        // The defaults are set before edit runs, so a test overrides only what it cares about. A
        // name such as "s1.wav" is not a number and -1 is no time reference, so an untouched
        // record refers to nothing. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(writeTestShow(path, count, [&](int i, CueRecord& r) {
            r.File = "s" + QString::number(i + 1) + ".wav";
            r.TimeRefCue = -1;
            edit(i, r);
        }));
        show.setCueFilePath(path);
        show.OpenCueFile();
    }
    std::vector<CueRecord> records() { return show.file().readAll(); }
    // What each record refers to, by the description of the cue it names
    // (its own description first); "-" for no reference.
    static QStringList targets(const std::vector<CueRecord>& all) {
        QStringList out;
        auto name = [&](int number) {
            // Cue numbers count from 1 and the vector from 0. A number outside the show becomes
            // "?", so a dangling reference shows up in the comparison instead of reading past the
            // end.
            return number >= 1 && number <= int(all.size()) ? all[size_t(number - 1)].Description
                                                            : QStringLiteral("?");
        };
        for (const CueRecord& r : all) {
            // A cue 9 that acts on cue 5 and has no time reference gives "Q9:Q5/-".
            QString t = r.Description + ":";
            t += isCueReference(r) ? name(r.File.toInt()) : QStringLiteral("-");
            t += "/" + (r.TimeRefCue > 0 ? name(r.TimeRefCue) : QStringLiteral("-"));
            out << t;
        }
        // Sorting takes the row order out of the result. The lists before and after a move are
        // then equal exactly when each cue still refers to the same cues, whatever their numbers
        // are now.
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(CueMoves, MovingCueSixUpKeepsTheStopOfCueFiveOnTheSameSound) {
    // The index counts from 0, so i == 8 is cue 9. The commas join the assignments into one
    // statement, which keeps them all under the if.
    open(9, [](int i, CueRecord& r) {
        if (i == 8) r.File = "5", r.Action = "4"; // cue 9 stops cue 5
        if (i == 7) r.File = "6";                 // cue 8 acts on cue 6
        if (i == 6) r.TimeTrigger = true, r.TimeRefCue = 5;
        if (i == 3) r.File = "5", r.CueType = "6"; // a MIDI command, no reference
    });
    const QStringList before = targets(records());
    // Row 5 is cue 6, which changes places with cue 5. References to the two swap as well: cue 9
    // goes from 5 to 6, cue 8 from 6 to 5, and the time reference of cue 7 from 5 to 6.
    const CueMover::Result moved = CueMover(show).move(5, true, std::nullopt);
    EXPECT_TRUE(moved.moved);
    EXPECT_EQ(moved.row, 4);
    EXPECT_EQ(moved.select, 5) << "a one-step move selects the row the cue had";
    const std::vector<CueRecord> after = records();
    EXPECT_EQ(after[4].Description, "Q6");
    EXPECT_EQ(after[5].Description, "Q5");
    EXPECT_EQ(after[8].File, "6");
    EXPECT_EQ(after[7].File, "5");
    EXPECT_EQ(after[6].TimeRefCue, 6);
    EXPECT_EQ(after[3].File, "5") << "a MIDI command is no cue number";
    EXPECT_EQ(targets(after), before);
    EXPECT_EQ(show.rowCount(), 9) << "the show is read again";
    EXPECT_EQ(show.listRows()[4].description, "Q6");
}

TEST_F(CueMoves, TypedTargetMovesStepByStepWithEveryReferenceRight) {
    // Read each number as the upper row of a pair to exchange: from row 6 up to row 1 takes the
    // pairs 5/6 to 1/2, from row 1 down to row 4 the pairs 1/2 to 3/4.
    EXPECT_EQ(moveSteps(6, 1), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(moveSteps(1, 4), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(moveSteps(3, 3).empty());
    // Cue 7 refers to cue 3 and is referred to; cues after it refer to cues
    // on both sides of its path.
    for (bool up : {true, false}) { // the arrow pressed does not matter
        SCOPED_TRACE(up);
        // With cue 7 going to place 2, cues 2 to 6 each move down by one. Cue 7's own reference
        // goes from 3 to 4, cue 8's from 7 to 2, cue 9's from 2 and 4 to 3 and 5, and cue 10's
        // from 6 and 7 to 7 and 2.
        open(10, [](int i, CueRecord& r) {
            if (i == 6) r.File = "3", r.Action = "3";
            if (i == 7) r.File = "7";
            if (i == 8) r.File = "2", r.TimeTrigger = true, r.TimeRefCue = 4;
            if (i == 9) r.File = "6", r.TimeTrigger = true, r.TimeRefCue = 7;
        });
        const QStringList before = targets(records());
        const CueMover::Result moved = CueMover(show).move(6, up, 1);
        EXPECT_EQ(moved.row, 1);
        // A typed target selects the row the cue arrives at, unlike a one-step move.
        EXPECT_EQ(moved.select, 1);
        const std::vector<CueRecord> after = records();
        EXPECT_EQ(after[1].Description, "Q7");
        EXPECT_EQ(after[2].Description, "Q2");
        EXPECT_EQ(after[6].Description, "Q6");
        EXPECT_EQ(targets(after), before);
    }
    // And back down to its place.
    CueMover(show).move(1, true, 6);
    // The second pass of the loop left Q7 at row 1. The target lies below it although the call
    // says up, and its reference is back from 4 to 3.
    EXPECT_EQ(records()[6].Description, "Q7");
    EXPECT_EQ(records()[6].File, "3");
}

TEST_F(CueMoves, MovesPastTheEndsDoNothing) {
    open(3, [](int, CueRecord&) {});
    const QByteArray before = dir.read("show.cue");
    // The first row cannot go up, the last cannot go down, and a target equal to the cue's own row
    // is no move.
    EXPECT_FALSE(CueMover(show).move(0, true, std::nullopt).moved);
    EXPECT_FALSE(CueMover(show).move(2, false, std::nullopt).moved);
    EXPECT_FALSE(CueMover(show).move(1, true, 1).moved);
    // Compared as raw bytes, so even a rewrite that altered nothing but padding would be noticed.
    EXPECT_EQ(dir.read("show.cue"), before);
    // A typed number beyond the list goes to the last row.
    EXPECT_EQ(CueMover(show).move(0, false, 40).row, 2);
    EXPECT_EQ(records()[2].Description, "Q1");
}

TEST_F(CueMoves, RefusalTellsWhy) {
    // Either argument alone is enough to refuse. A refusal returns true and shows one warning; the
    // call that lets the move go on shows none.
    EXPECT_FALSE(CueMover::refuse(false, false));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(CueMover::refuse(false, true));
    EXPECT_TRUE(CueMover::refuse(true, false));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].title, "Cannot be moved yet");
    EXPECT_EQ(dialogs.messages[0].text, "Please save your changes before moving a cue.");
    EXPECT_EQ(dialogs.messages[0].kind, DialogKind::Warning);
}

TEST_F(CueMoves, SameTakesTheListedValuesOfTheCueAbove) {
    open(2, [](int i, CueRecord& r) {
        if (i != 0) return;
        r.Description = "Q9-Storm";
        r.File = "storm.wav";
        r.LevelL = 70, r.LevelR = 60, r.Level2L = 50, r.Level2R = 40;
        r.FadeIn = 25, r.FadeTime = -30, r.Loop = "1", r.Eq3 = 6, r.Reverb1 = -4;
        r.Reverb2 = 900, r.Advance = "7", r.AutoPlay = "1", r.Power = "3A7", r.Speakers = 2;
        r.CueType = "1", r.Action = "4", r.Card = "1", r.TextColor = 0xFF, r.XFade = "1";
        r.StartTime = 2, r.StopTime = 9, r.TriggerKey = 3;
    });
    EditorValues v;
    // These values differ from those of the record above, so a field copied by mistake cannot go
    // unnoticed.
    v.type = 2, v.action = 1, v.card = 0, v.textColor = 0x00FF00, v.triggerKey = 5;
    v.startTime = "1", v.stopTime = "4", v.autoFade = false, v.xfade = false;
    const EditorValues same = sameAs(v, show.data().row(0), show.listRows()[0].description);
    // "Q9-Storm" is split at the hyphen into call and description.
    EXPECT_EQ(same.call, "Q9");
    EXPECT_EQ(same.description, "Storm");
    EXPECT_EQ(same.file, "storm.wav");
    EXPECT_EQ((std::array{same.levelL, same.levelR, same.level2L, same.level2R}),
              (std::array{70, 60, 50, 40}));
    EXPECT_EQ(same.mixTime, "25");
    // The stored -30 is shown without its sign.
    EXPECT_EQ(same.fadeTime, "30");
    EXPECT_FALSE(same.autoFade) << "the sign stays the editor's";
    EXPECT_TRUE(same.loop);
    EXPECT_EQ(same.eq[2], 6);
    EXPECT_EQ(same.reverbMix, -4);
    EXPECT_EQ(same.reverbTime, 900);
    EXPECT_EQ(same.advance, 7) << "as stored";
    EXPECT_TRUE(same.autoPlay);
    // The first character of "3A7" is the action, the rest the device.
    EXPECT_EQ(same.powerAction, 3);
    EXPECT_EQ(same.powerDevice, "A7");
    EXPECT_TRUE(same.stereoBoxes[2]);
    EXPECT_FALSE(same.stereoBoxes[0]);
    // Neither the editor's 5 nor the record's 3: the trigger key is cleared.
    EXPECT_EQ(same.triggerKey, 0);
    // Not taken over.
    EXPECT_EQ(same.type, 2);
    EXPECT_EQ(same.action, 1);
    EXPECT_EQ(same.card, 0);
    EXPECT_EQ(same.textColor, 0x00FF00u);
    EXPECT_FALSE(same.xfade);
    EXPECT_EQ(same.startTime, "1");
    EXPECT_EQ(same.stopTime, "4");
}

TEST_F(CueMoves, DefaultsSaveWritesExactlyItsKeys) {
    Settings s;
    CueDefaults d = CueDefaults::from(s);
    // Blank fields do not stop the save: fade and volume end up as 5 and 100 below, and the wait
    // of 3 is raised to 10.
    d.globalFade = "", d.volume = "", d.advWait = "3";
    d.cueType = 2, d.advance = 1, d.deviceIndex = 1;
    d.textColor = 0x00FF00, d.bgndColor = Colors::BtnFace;
    d.addControl = true, d.autoColor = false;
    d.sendIp = "127.0.0.1", d.sendPort = "6000", d.listenPort = "6001";
    ASSERT_FALSE(d.problem());
    d.save(s, ini);
    // The ini is new, so the section holds just what save wrote. Both lists are sorted because the
    // order of the keys does not matter.
    QStringList keys = ini.readSection("Settings");
    keys.sort(Qt::CaseInsensitive);
    QStringList expected{"CueType",   "Advance",   "FadeDur",  "CueVolume",  "Device",
                         "TextColor", "BgndColor", "BumpWait", "AddControl", "Autocolor",
                         "OSCSend",   "OSCListen", "OSCHost"};
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(s.BumpWait, 10) << "the advance wait is never below 10 ms";
    EXPECT_EQ(s.FadeDur, 5);
    EXPECT_EQ(s.CueVolume, 100);
    // The index counts from 0 and the stored device from 1.
    EXPECT_EQ(s.Device, 2);
    // Reads into a fresh object, so the values must come from the ini and not from what save left
    // in s.
    Settings read;
    read.read(ini);
    EXPECT_EQ(read.BumpWait, 10);
    EXPECT_EQ(read.CueType, 2);
    EXPECT_EQ(read.Advance, 1);
    EXPECT_EQ(read.TextColor, 0x00FF00u);
    EXPECT_EQ(read.BgndColor, Colors::BtnFace);
    EXPECT_TRUE(read.AddControl);
    EXPECT_EQ(read.OSCSend, 6000);
    EXPECT_EQ(read.OSCListen, 6001);
    EXPECT_EQ(read.OSCHost, "127.0.0.1");

    // 70000 is above 65535, the highest port number.
    d.advWait = "", d.sendPort = "70000";
    EXPECT_TRUE(d.problem());
    d.sendPort = "6000", d.listenPort = "";
    EXPECT_TRUE(d.problem());
    d.listenPort = "6001";
    d.save(s, ini);
    EXPECT_EQ(s.BumpWait, 10);
}

TEST_F(CueMoves, SetCuesRewritesTheCardOfEveryRecordAndNothingElse) {
    open(4, [](int i, CueRecord& r) {
        r.Card = "0";
        // A different value in each record exposes records written back to the wrong row.
        r.Eq2 = i;
    });
    std::vector<CueRecord> before = records();
    ASSERT_TRUE(setCardOfEveryCue(show, 1));
    const std::vector<CueRecord> after = records();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Card, "1");
        // The old record with only its card changed is the whole expectation, so a change to any
        // other byte fails the comparison.
        CueRecord expected = before[i];
        expected.Card = "1";
        EXPECT_EQ(after[i].toBytes(), expected.toBytes()) << "record " << i;
    }
}
