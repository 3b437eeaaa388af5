#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/recordbytes.h"
#include "support/testdir.h"
#include "tavrel/show/show.h"
#include "tavrel/show/showformat.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct RecordingHooks : ShowHooks {
    QString title;
    QStringList calls;
    void setTitle(const QString& t) override { title = t; }
    void startVideoPlayers(bool main, bool slave) override {
        calls << QString("video %1 %2").arg(main).arg(slave);
    }
    void closeVideoPlayers() override { calls << "close video"; }
    void colourList() override { calls << "colour"; }
};

struct ShowFixture : ::testing::Test {
    TestDir dir;
    IniFile ini{dir.path("tavrel.ini")};
    RecordingHooks hooks;
    Show show{ini, hooks};
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    ~ShowFixture() override { QDir::setCurrent(savedCwd); }

    void open(const QString& path) {
        show.setCueFilePath(path);
        show.OpenCueFile();
    }
    QString last() const { return ini.readString("CueFile", "Last", "<unset>"); }
};

QByteArray wav(const char* name) {
    return RecordBytes::cue("0", name);
}

} // namespace

TEST_F(ShowFixture, LoadsWholeRecordsAndFillsTheTable) {
    dir.write("a.wav", "RIFF");
    RecordBytes second = RecordBytes::cue(" 1 ", "12", "Fade it");
    second.i32(332, 5).str(316, 10, " 1A ").u8(364, 1).i32(368, 1).f32(372, 2.5f).f64(376, 1.5);
    const QString path =
        dir.write("show.cue", wav("a.wav") + second.bytes() + QByteArray(100, 'x'));
    open(path);
    EXPECT_TRUE(dialogs.messages.empty()) << qPrintable(dialogs.titles().join(','));
    ASSERT_EQ(show.rowCount(), 2);
    EXPECT_EQ(show.LastRow(), 1);
    EXPECT_EQ(hooks.title, "Tavrel Studio Reri - using show.cue");
    EXPECT_EQ(last(), path);
    const CueData& d = show.data();
    EXPECT_EQ(d.at(0, Col::File), "a.wav");
    EXPECT_EQ(d.at(1, Col::CueType), "1");
    EXPECT_EQ(d.at(1, Col::Power), "1A");
    EXPECT_EQ(d.at(1, Col::TimeTrigger), "-1");
    EXPECT_EQ(d.at(0, Col::TimeTrigger), "0");
    EXPECT_EQ(d.at(1, Col::TimeOffset), "2.5");
    EXPECT_EQ(d.at(1, Col::StartTime), "1.5");
    EXPECT_EQ(d.at(0, Col::TimeRefCue), "-1");
    EXPECT_EQ(show.TriggerRow()[5], 1);
    EXPECT_TRUE(show.hasPowerCues());
    EXPECT_EQ(show.listRows()[1].label, "F5");
    EXPECT_EQ(QDir::currentPath(), QDir(dir.root()).canonicalPath()); // relative files resolve here
}

TEST_F(ShowFixture, EmptyFileLeavesTitleAndLastAlone) {
    ini.writeString("CueFile", "Last", "/old.cue");
    open(dir.write("empty.cue", ""));
    EXPECT_EQ(show.rowCount(), 0);
    EXPECT_TRUE(hooks.title.isEmpty());
    EXPECT_EQ(last(), "/old.cue");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ShowFixture, MissingCueFileIsReportedAndCountsAsDone) {
    open(dir.path("gone.cue"));
    ASSERT_EQ(dialogs.titles(), QStringList{"Loading Cue File error"});
    EXPECT_EQ(dialogs.messages[0].buttons, Cancel);
    EXPECT_EQ(last(), dir.path("gone.cue"));
}

TEST_F(ShowFixture, PowerStartingWithALetterMakesTheFileForeignOnlyInRecordZero) {
    RecordBytes odd = RecordBytes::cue("0", "1");
    odd.str(316, 10, "X12");
    open(dir.write("foreign.cue", odd.bytes() + wav("1")));
    EXPECT_EQ(dialogs.titles(), QStringList{"Tavrel file mismatch"});
    EXPECT_EQ(show.rowCount(), 0);
    EXPECT_FALSE(show.file().isOpen());
    EXPECT_EQ(last(), "<unset>");

    dialogs.messages.clear();
    open(dir.write("fine.cue", wav("1") + odd.bytes()));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(show.data().at(1, Col::Power), "X12");
}

TEST_F(ShowFixture, UnrenderableStartTimeIsForeign) {
    RecordBytes r = RecordBytes::cue("0", "1");
    r.f64(376, std::numeric_limits<double>::quiet_NaN());
    open(dir.write("nan.cue", r));
    EXPECT_EQ(dialogs.titles(), QStringList{"Tavrel file mismatch"});
}

TEST_F(ShowFixture, PreviousLayoutIsUpgradedAndKeptAsDot313) {
    // Two 380-byte records: the 416-byte reading of StartTime runs into the
    // second record's description and renders with an exponent.
    QByteArray old;
    for (const char* d : {"First cue", "Second cue"}) {
        RecordBytes r(380);
        r.str(0, 120, d).str(121, 120, "1").str(300, 2, "0").i32(248, 70).i32(368, -1).f32(372, -1);
        old += r.bytes();
    }
    const QString path = dir.write("old.cue", old);
    dir.write("old.313", "an earlier conversion");
    open(path);
    EXPECT_EQ(dialogs.titles(), QStringList{"Tavrel file updated"});
    ASSERT_EQ(show.rowCount(), 2);
    EXPECT_EQ(show.listRows()[1].description, "Second cue");
    EXPECT_EQ(show.data().at(1, Col::LevelL), "70");
    EXPECT_EQ(show.data().at(1, Col::StartTime), "0");
    EXPECT_EQ(QFileInfo(path).size(), 2 * 416);
    EXPECT_EQ(dir.read("old.313"), old); // the earlier .313 was replaced by the old show
}

TEST_F(ShowFixture, MissingSoundFilesAskAndNoStopsReading) {
    dir.write("here.wav", "x");
    const QString path = dir.write("s.cue", wav("gone1.wav") + wav("here.wav") + wav("12") +
                                                RecordBytes::cue("4", "film.mp4;0,10").bytes() +
                                                wav("gone2.wav") + wav("gone3.wav"));
    dialogs.answers = {Yes, No};
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 2u); // numeric and video files are never checked
    EXPECT_EQ(dialogs.messages[0].text,
              "Unable to find file:\n\rgone1.wav\n\rfor Cue # 1\n\n\rShould loading continue?\n\r"
              "(Cancel to stop checking)");
    EXPECT_EQ(dialogs.messages[0].buttons, Yes | No | Cancel);
    EXPECT_EQ(show.rowCount(), 6);
    EXPECT_EQ(show.listRows()[4].description, "cue");      // the row that asked was filled
    EXPECT_TRUE(show.listRows()[5].description.isEmpty()); // rows after No stay empty
    EXPECT_EQ(hooks.calls.filter("video").size(), 1);

    dialogs.messages.clear();
    dialogs.answers = {Cancel};
    show.ReadCues(path);
    EXPECT_EQ(dialogs.messages.size(), 1u); // Cancel stops checking for this load
    EXPECT_EQ(show.listRows()[5].description, "cue");
}

TEST_F(ShowFixture, FilesResolveWithoutRegardToCaseAndWindowsSeparators) {
    QDir(dir.root()).mkpath("Sounds");
    dir.write("Sounds/Thunder.WAV", "x");
    open(dir.write("s.cue", wav("sounds\\thunder.wav") + wav("sounds/thunder.wav")));
    EXPECT_TRUE(dialogs.messages.empty()) << qPrintable(dialogs.titles().join(','));
}

TEST_F(ShowFixture, TriggerKeysVideoFlagsAndLaterCueWins) {
    RecordBytes a = RecordBytes::cue("0", "1"), b = RecordBytes::cue("5", "1"),
                c = RecordBytes::cue("0", "1"), bad = RecordBytes::cue("0", "1");
    a.i32(332, 3);
    c.i32(332, 3);
    bad.i32(332, 99);
    open(dir.write("s.cue", a.bytes() + b.bytes() + c.bytes() + bad.bytes()));
    EXPECT_EQ(show.TriggerRow()[3], 2);
    EXPECT_EQ(show.TriggerRow()[0], 1);
    EXPECT_TRUE(show.videoTypeSeen());
    EXPECT_TRUE(show.slaveVideoSeen());
    EXPECT_TRUE(hooks.calls.contains("video 1 1"));
    hooks.calls.clear();
    open(dir.write("t.cue", wav("1")));
    EXPECT_EQ(hooks.calls.first(), "close video"); // the previous show had video
    EXPECT_FALSE(show.videoTypeSeen());
    EXPECT_FALSE(hooks.calls.join(',').contains("video 1"));
}

TEST_F(ShowFixture, ClosingAtExitDeletesOnlyAnEmptyFile) {
    const QString empty = dir.write("empty.cue", "");
    open(empty);
    show.closeAtExit();
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_TRUE(show.cueFilePath().isEmpty());

    const QString small = dir.write("small.cue", QByteArray(380, 'x')); // no whole record
    open(small);
    show.closeAtExit();
    EXPECT_TRUE(QFile::exists(small));

    const QString full = dir.write("full.cue", wav("1"));
    open(full);
    show.closeAtExit();
    EXPECT_TRUE(QFile::exists(full));
    EXPECT_EQ(show.cueFilePath(), full);
}
