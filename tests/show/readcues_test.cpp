// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/dialogs.h"
#include "common/inifile.h"
#include "common/writelog.h"
#include "support/recordbytes.h"
#include "support/testdir.h"
#include "tavrel/show/backup.h"
#include "tavrel/show/show.h"
#include "tavrel/show/showformat.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Stands in for the window and records what Show asks of it. The title and status keep just the
// latest text, while the calls pile up in order, so a test can check both sequence and absence. A
// test that opens a second show clears the calls first.
struct RecordingHooks : ShowHooks {
    QString title;
    QString status;
    QStringList calls;
    void setTitle(const QString& t) override { title = t; }
    void showStatus(const QString& text) override { status = text; }
    // The flags become digits, so a start with main and slave both on reads "video 1 1".
    void startVideoPlayers(bool main, bool slave) override {
        calls << QString("video %1 %2").arg(main).arg(slave);
    }
    void closeVideoPlayers() override { calls << "close video"; }
    void colourList() override { calls << "colour"; }
};

// Gives a test its own folder, settings file and Show. Member order matters: the Show holds on to
// the ini and the hooks, so they are declared first and outlive it. Opening a show moves the
// process into the show's folder; the destructor body runs before the members go, so the old
// working directory is back before the test folder is removed.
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
    // The default tells a key that was not written from one holding an empty path.
    QString last() const { return ini.readString("CueFile", "Last", "<unset>"); }
};

// One whole sound cue record of type 0. Its description is left at the default "cue", which the
// list checks below use to tell a filled row from an empty one.
QByteArray wav(const char* name) {
    return RecordBytes::cue("0", name);
}

// Reads the first 416 bytes as a current record, whatever layout they came from. The input must be
// at least that long, since the span does not check it.
CueRecord firstRecord(const QByteArray& bytes) {
    return CueRecord::fromBytes(std::span<const std::uint8_t, CueRecord::Size>(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), CueRecord::Size));
}

} // namespace

// The file is two records of 416 bytes and a tail of 100, 932 bytes in all. The tail is too short
// for a record and adds no row.
TEST_F(ShowFixture, LoadsWholeRecordsAndFillsTheTable) {
    dir.write("a.wav", "RIFF");
    RecordBytes second = RecordBytes::cue(" 1 ", "12", "Fade it");
    // The padded type and Power must come out trimmed in the table. The file "12" is a cue number,
    // so no sound file is looked for.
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
    // A set TimeTrigger shows as "-1" and a clear one as "0"; code that compares these cells must
    // expect -1 for true.
    EXPECT_EQ(d.at(1, Col::TimeTrigger), "-1");
    EXPECT_EQ(d.at(0, Col::TimeTrigger), "0");
    EXPECT_EQ(d.at(1, Col::TimeOffset), "2.5");
    EXPECT_EQ(d.at(1, Col::StartTime), "1.5");
    EXPECT_EQ(d.at(0, Col::TimeRefCue), "-1");
    // TriggerRow is indexed by trigger key and gives a row: key 5 leads to row 1, and the same key
    // gives that row its "F5" label.
    EXPECT_EQ(show.TriggerRow()[5], 1);
    EXPECT_TRUE(show.hasPowerCues());
    EXPECT_EQ(show.listRows()[1].label, "F5");
    EXPECT_EQ(QDir::currentPath(), QDir(dir.root()).canonicalPath()); // relative files resolve here
}

// Last is filled beforehand so that an unwanted write, even of an empty path, would show.
TEST_F(ShowFixture, EmptyFileLeavesTitleAndLastAlone) {
    ini.writeString("CueFile", "Last", "/old.cue");
    open(dir.write("empty.cue", ""));
    EXPECT_EQ(show.rowCount(), 0);
    EXPECT_TRUE(hooks.title.isEmpty());
    EXPECT_EQ(last(), "/old.cue");
    EXPECT_TRUE(dialogs.messages.empty());
}

// The path is still stored as Last although nothing was loaded, unlike the foreign and oversized
// files below.
TEST_F(ShowFixture, MissingCueFileIsReportedAndCountsAsDone) {
    open(dir.path("gone.cue"));
    ASSERT_EQ(dialogs.titles(), QStringList{"Loading Cue File error"});
    EXPECT_EQ(dialogs.messages[0].buttons, Cancel);
    EXPECT_EQ(last(), dir.path("gone.cue"));
}

// Power is judged as a sign of the format in the first record alone. The same odd record in row 0
// closes the file and leaves Last unwritten, while in row 1 it loads with its Power text
// unchanged.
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

// NaN cannot be shown as a number, so a first record holding it is refused with the same message
// as a bad Power.
TEST_F(ShowFixture, UnrenderableStartTimeIsForeign) {
    RecordBytes r = RecordBytes::cue("0", "1");
    r.f64(376, std::numeric_limits<double>::quiet_NaN());
    open(dir.write("nan.cue", r));
    EXPECT_EQ(dialogs.titles(), QStringList{"Tavrel file mismatch"});
}

// Builds two 380-byte records, 36 bytes shorter than the current ones. Strings are a length byte
// followed by their slot, so the description fills bytes 0 to 120 and File begins at 121. The
// eight bytes of a StartTime at 376 would not fit before 380.
QByteArray previousLayoutShow() {
    QByteArray old;
    for (const char* d : {"First cue", "Second cue"}) {
        RecordBytes r(380);
        r.str(0, 120, d).str(121, 120, "1").str(300, 2, "0").i32(248, 70).i32(368, -1).f32(372, -1);
        old += r.bytes();
    }
    return old;
}

TEST_F(ShowFixture, PreviousLayoutIsUpgradedAndAnEarlierDot313IsKept) {
    // Two 380-byte records: the 416-byte reading of StartTime runs into the
    // second record's description and renders with an exponent.
    const QByteArray old = previousLayoutShow();
    // The file grows from 760 to 832 bytes. Because old.313 is taken, the untouched original goes
    // to old.2.313, and the StartTime that the old layout lacks is filled with 0.
    const QString path = dir.write("old.cue", old);
    dir.write("old.313", "an earlier conversion");
    open(path);
    EXPECT_EQ(dialogs.titles(), QStringList{"Tavrel file updated"});
    ASSERT_EQ(show.rowCount(), 2);
    EXPECT_EQ(show.listRows()[1].description, "Second cue");
    EXPECT_EQ(show.data().at(1, Col::LevelL), "70");
    EXPECT_EQ(show.data().at(1, Col::StartTime), "0");
    EXPECT_EQ(QFileInfo(path).size(), 2 * 416);
    EXPECT_EQ(dir.read("old.313"), "an earlier conversion");
    EXPECT_EQ(dir.read("old.2.313"), old);
}

// Files whose first StartTime reads with an exponent but that are not of the
// 380-byte layout: refused as foreign, and not a byte is written anywhere.
TEST_F(ShowFixture, OnlyARealPreviousLayoutIsUpgraded) {
    // The generator has a fixed seed, so a failure repeats with the same bytes. StartTime is then
    // overwritten: its top byte 0x7f gives a finite but enormous double, which steers the file
    // into the previous-layout branch. The length must be at least 384 for that copy to fit.
    const auto randomBytes = [](qsizetype n) {
        QByteArray b(n, 0);
        quint32 x = 12345;
        for (char& c : b)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        std::memcpy(b.data() + 376, "\0\0\0\0\x41\x42\x43\x7f", 8); // a huge StartTime
        return b;
    };
    const QByteArray good = previousLayoutShow();
    // Four records, with the damage in the last one at byte 380 * 3 + 316 = 1456. A check that
    // stopped after the first record would convert this file.
    QByteArray badLater = good + good;
    badLater[380 * 3 + 316] = 2; // the fourth record's Power: two zero characters
    // Byte 501 is the length of the second record's File; 200 exceeds the 120 characters its slot
    // holds.
    QByteArray longText = good;
    longText[380 + 121] = char(200); // a File longer than its slot
    QByteArray trigger = good;
    trigger[364] = 7;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"1000 random bytes", randomBytes(1000)},
        {"1 MB of random bytes", randomBytes(1 << 20)},
        {"records and a tail", good + QByteArray(100, 0)},
        {"a later record's Power", badLater},
        {"a string past its slot", longText},
        {"TimeTrigger neither 0 nor 1", trigger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the listing below down to what this case left behind.
        TestDir folder;
        const QString path = folder.write("show.cue", c.bytes);
        folder.write("show.313", "kept");
        // Guards the test itself: if the first record did not look like the previous layout, the
        // file would be refused earlier and the deeper checks would go untested.
        ASSERT_EQ(checkFormat(firstRecord(c.bytes)), CueFileFormat::PreviousLayout);
        dialogs.messages.clear();
        open(path);
        EXPECT_EQ(dialogs.titles(), QStringList{"Tavrel file mismatch"});
        EXPECT_EQ(folder.read("show.cue"), c.bytes);
        // Hidden files are listed too, so a leftover temporary or backup file under a dot name
        // would be noticed.
        EXPECT_EQ(QDir(folder.root()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"show.313", "show.cue"}));
        EXPECT_EQ(folder.read("show.313"), "kept");
        EXPECT_EQ(show.rowCount(), 0);
    }
}

// The missing file is in row 3, reported as cue 4 because the operator counts from 1. The answer
// No cuts short the filling of the list but not the table, which still has five rows.
TEST_F(ShowFixture, AMissingSoundFileAsksAndNoStopsReading) {
    dir.write("here.wav", "x");
    const QString path = dir.write("s.cue", wav("here.wav") + wav("12") +
                                                RecordBytes::cue("4", "film.mp4;0,10").bytes() +
                                                wav("gone1.wav") + wav("here.wav"));
    dialogs.answers = {No};
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 1u); // numeric and video files are never checked
    EXPECT_EQ(dialogs.messages[0].text,
              "Unable to find file:\n\rgone1.wav\n\rfor Cue # 4\n\n\rShould loading continue?\n\r"
              "(Cancel to stop checking)");
    EXPECT_EQ(dialogs.messages[0].buttons, Yes | No | Cancel);
    EXPECT_EQ(show.rowCount(), 5);
    EXPECT_EQ(show.listRows()[3].description, "cue");      // the row that asked was filled
    EXPECT_TRUE(show.listRows()[4].description.isEmpty()); // rows after No stay empty
    // The filter matches both "close video" and a start call, so there is exactly one video call
    // of either kind.
    EXPECT_EQ(hooks.calls.filter("video").size(), 1);
}

// Missing files are gathered before asking, and the numeric "12" in cue 2 is left out. With more
// than one missing the box offers no Cancel, unlike the box for a single file.
TEST_F(ShowFixture, SeveralMissingSoundFilesAreAskedAboutInOneList) {
    const QString path =
        dir.write("s.cue", wav("gone1.wav") + wav("12") + wav("Gone2.wav") + wav("gone3.wav"));
    dialogs.answers = {Yes};
    open(path);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Missing Sound File");
    EXPECT_EQ(dialogs.messages[0].text,
              "Unable to find these files:\n\rfor Cue # 1: gone1.wav\n\rfor Cue # 3: Gone2.wav\n\r"
              "for Cue # 4: gone3.wav\n\n\rShould loading continue?");
    EXPECT_EQ(dialogs.messages[0].buttons, Yes | No);
    EXPECT_EQ(show.listRows()[3].description, "cue");

    dialogs.messages.clear();
    dialogs.answers = {No};
    // Reading the same show again asks again. After No the first row is filled and row 1 stays
    // empty, although its own file is a number and not missing.
    show.ReadCues(path);
    EXPECT_EQ(show.listRows()[0].description, "cue"); // up to the first missing file
    EXPECT_TRUE(show.listRows()[1].description.isEmpty());
}

// Folder and file name both differ in case from the disk, and one path uses a backslash.
TEST_F(ShowFixture, FilesResolveWithoutRegardToCaseAndWindowsSeparators) {
    QDir(dir.root()).mkpath("Sounds");
    dir.write("Sounds/Thunder.WAV", "x");
    open(dir.write("s.cue", wav("sounds\\thunder.wav") + wav("sounds/thunder.wav")));
    EXPECT_TRUE(dialogs.messages.empty()) << qPrintable(dialogs.titles().join(','));
}

// Rows 0 and 2 share key 3 and the later one wins. Key 99 is out of range and must not end up in
// another slot: if it fell back to 0, that entry would read 3 instead of 1, the row of the cue
// whose key was left alone. The type 5 cue sets both video flags.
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
    // The second show has no video cue, so the flags must be reset and the players closed before
    // anything else is reported.
    open(dir.write("t.cue", wav("1")));
    EXPECT_EQ(hooks.calls.first(), "close video"); // the previous show had video
    EXPECT_FALSE(show.videoTypeSeen());
    EXPECT_FALSE(hooks.calls.join(',').contains("video 1"));
}

// Deletion depends on the file's length, not on the number of rows: 380 bytes hold no whole record
// and give no row, yet that file stays. The path is cleared when the file is deleted and kept for
// the full show.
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

// A show that cannot be written opens and says so at once; a write names the
// system's reason.
TEST_F(ShowFixture, ReadOnlyShowSaysSoAndWritesGiveTheReason) {
    const QString path = dir.write("locked.cue", wav("1") + wav("2"));
    ScopedImmutable locked(path);
    if (!locked.ok()) GTEST_SKIP() << "cannot make a file immutable here";
    open(path);
    ASSERT_EQ(show.rowCount(), 2);
    // Being read-only is no reason for a dialog; the title and status line carry it, and the
    // records still load.
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(hooks.title, "Tavrel Studio Reri - using locked.cue (read-only)");
    EXPECT_EQ(hooks.status, "The Cue file is read-only (Operation not permitted): changes cannot "
                            "be saved.");
    try {
        // The record is written back unchanged, so the refusal comes from the file's state and not
        // from its contents.
        show.file().write(0, show.file().read(0));
        FAIL() << "a read-only show was written";
    } catch (const CueFileError& e) {
        EXPECT_EQ(QString(e.what()), "Could not write record " + path +
                                         ": the file is read-only (Operation not permitted)");
    }
}

// A backup that cannot be made shows in the status line with its reason,
// until one succeeds.
TEST_F(ShowFixture, FailedBackupShowsUntilOneSucceeds) {
    const QString path = dir.write("gala.cue", wav("1"));
    open(path);
    EXPECT_EQ(hooks.status, "");
    {
        // The inner scope ends the immutability before the second attempt, which can then succeed
        // and empty the status line.
        ScopedImmutable frozen(dir.root());
        if (!frozen.ok()) GTEST_SKIP() << "cannot make a folder immutable here";
        show.forceBackup();
        show.dobackup();
        EXPECT_TRUE(hooks.status.startsWith("Backup failed: Could not write " + dir.root()))
            << qPrintable(hooks.status);
        EXPECT_TRUE(hooks.status.endsWith(": Operation not permitted")) << qPrintable(hooks.status);
        EXPECT_EQ(show.rowCount(), 1); // the show is loaded again all the same
    }
    show.forceBackup();
    show.dobackup();
    EXPECT_EQ(hooks.status, "");
}

// Where the show's folder cannot be written, the copy goes to the state
// folder (the log's) and the status line says so.
TEST_F(ShowFixture, ABackupTheShowsFolderRefusesGoesToTheStateFolder) {
    const QString path = dir.write("gala.cue", wav("1"));
    TestDir state;
    // The log folder is shared by the whole process, so it is reset on the skip path as well, and
    // before the first ASSERT that could end the test. Otherwise later tests would inherit a
    // folder that is removed with this test.
    SetLogFolder(state.root());
    open(path);
    {
        ScopedImmutable frozen(dir.root());
        if (!frozen.ok()) {
            SetLogFolder({});
            GTEST_SKIP() << "cannot make a folder immutable here";
        }
        show.forceBackup();
        show.dobackup();
    }
    SetLogFolder({});
    EXPECT_TRUE(hooks.status.startsWith("Backup saved in " + state.root() + " (Could not write " +
                                        dir.root()))
        << qPrintable(hooks.status);
    const QStringList copies = CueBackup::existingCopies(path, state.root());
    ASSERT_EQ(copies.size(), 1);
    // The copy must match the show byte for byte, and the log in the same folder must mention the
    // fallback too.
    EXPECT_EQ(state.read(copies[0]), wav("1"));
    EXPECT_TRUE(state.read("LogFile.txt").contains("Backup saved in " + state.root().toUtf8()));
}

// A file beyond the largest show is refused at once, before a byte of it is
// read, and is not remembered as the last show; the largest show still loads.
TEST_F(ShowFixture, AFileBeyondTheLargestShowIsRefusedAndNotRemembered) {
    ini.writeString("CueFile", "Last", "/old.cue");
    const QString big = dir.path("huge.cue");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first record is a valid cue, so the refusal can rest on size alone.
        f.write(wav("a.wav"));
        // One byte past the limit: 120,000 records of 416 bytes are 49,920,000 bytes, and this
        // file has 49,920,001.
        ASSERT_TRUE(f.resize(qint64(Show::MaxCues) * CueRecord::Size + 1)); // sparse
    }
    open(big);
    ASSERT_EQ(dialogs.titles(), QStringList{"Loading Cue File error"});
    EXPECT_TRUE(dialogs.messages[0].text.contains("120,000 cues"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(show.rowCount(), 0);
    EXPECT_FALSE(show.showLoaded());
    EXPECT_EQ(last(), "/old.cue");
    // Nor is it ever backed up (at exit the program asks for a backup).
    show.setCueFilePath(big);
    show.forceBackup();
    show.dobackup();
    // The pattern would also match a copy named after the show, so finding just huge.cue proves
    // that no backup was made here.
    EXPECT_EQ(QDir(dir.root()).entryList({"huge*"}, QDir::Files), QStringList{"huge.cue"});

    // Dropping the extra byte brings the file to the exact limit, which is still allowed.
    ASSERT_TRUE(QFile::resize(big, qint64(Show::MaxCues) * CueRecord::Size));
    EXPECT_FALSE(Show::tooLarge(big)) << "the largest show is a show";
}
