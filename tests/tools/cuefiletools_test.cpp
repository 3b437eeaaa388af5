// SPDX-License-Identifier: GPL-3.0-or-later
// Building, appending, backing up and relocating shows, through the core.
#include "audio/testmedia.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/findfiles.h"
#include "tavrel/tools/mediacopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace CueFileTools;

namespace {

// Makes the parent folders first, so a test can name a nested file such as "moved/a/intro.mp4" in
// one call. The default content is the single byte "x", which will do where only the name counts
// but has no length that could be read as media.
QString touch(const TestDir& dir, const QString& name, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(dir.path(name)).absolutePath());
    return dir.write(name, bytes);
}

// A failed read is recorded as a non-fatal failure with its reason, and the test runs on with an
// empty list.
std::vector<CueRecord> readBack(const QString& path) {
    QString failure;
    auto records = readShow(path, failure);
    EXPECT_TRUE(records) << failure.toStdString();
    return records.value_or(std::vector<CueRecord>{});
}

} // namespace

// The settings differ from one another and from the defaults expected below, so a field filled
// from the wrong setting shows up.
TEST(BuildShow, EachFileGivesACueWithTheFieldsOfABuiltShow) {
    TestDir dir;
    Settings s;
    s.FadeDur = 25;
    s.CueType = 1;
    s.Advance = 2;
    s.Device = 3;
    s.TextColor = 0x112233;
    s.BgndColor = 0x445566;
    // "b.mov" is only named here, because ffmpeg writes it below. "c.two.wav" has two dots to show
    // where the description is cut.
    const QStringList media = {touch(dir, "a.mp3"), dir.path("b.mov"), touch(dir, "c.two.wav"),
                               touch(dir, "d.mp4")};
    // The stop point of a video cue comes from the file's real length, so this one has to be a
    // real video: 3.2 s at 25 frames a second. QProcess::execute gives a negative value if ffmpeg
    // cannot be started, so the test stops here in that case too.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=red:s=64x48:r=25:d=3.2", media[1]}),
              0);
    const BuildResult built = buildCues(media, s, 70);
    ASSERT_EQ(built.records.size(), 4u);
    const CueRecord& a = built.records[0];
    EXPECT_EQ(a.Description, "a");
    EXPECT_EQ(a.File, media[0]);
    // A sound file takes its type from the settings. The two videos become type "4" whatever the
    // settings say, which is why the loop below reads the type of each record.
    EXPECT_EQ(a.CueType, "1");
    EXPECT_EQ(built.records[2].Description, "c"); // up to the first "."
    for (const CueRecord& r : built.records) {
        const int end = r.CueType == "4" ? 100 : 0; // a video is seen and heard to its end
        EXPECT_EQ(r.LevelL, 100);
        EXPECT_EQ(r.LevelR, 100);
        EXPECT_EQ(r.Level2L, end);
        EXPECT_EQ(r.Level2R, end);
        EXPECT_EQ(r.FadeIn, 0);
        EXPECT_EQ(r.Loop, "0");
        EXPECT_EQ(r.Reverb1, -20);
        EXPECT_EQ(r.Advance, "2");
        EXPECT_EQ(r.AutoPlay, "0");
        EXPECT_EQ(r.FadeTime, 25);
        EXPECT_EQ(r.TextColor, 0x112233u);
        EXPECT_EQ(r.BgndColor, 0x445566u);
        EXPECT_EQ(r.MasterVolume, 70);
        // Device 3 is stored as the text "2": the card is counted from 0, the setting from 1.
        EXPECT_EQ(r.Card, "2");
        EXPECT_EQ(r.Action, "0");
        EXPECT_EQ(r.Stereo, "1");
        EXPECT_EQ(r.XFade, "0");
        EXPECT_EQ(r.TimeRefCue, 0);
        EXPECT_EQ(r.TimeOffset, 0.0f);
    }
    // Video cues as the editor makes a new one, stopping at the file's own end
    // (10 s when its length cannot be read).
    const CueRecord& video = built.records[1];
    EXPECT_EQ(video.CueType, "4");
    // The part after ";" is start and stop in tenths of a second: 3.2 s gives 32, and the 10 s
    // fallback gives 100.
    EXPECT_EQ(video.File, media[1] + ";0,32");
    EXPECT_EQ(video.VideoX, 0);
    EXPECT_EQ(video.VideoY, 0);
    EXPECT_EQ(video.VideoW, 100);
    EXPECT_EQ(video.VideoH, 100);
    // "d.mp4" holds only one byte, so no length can be read from it and the fallback applies.
    EXPECT_EQ(built.records[3].File, media[3] + ";0,100");
}

// A read-only file plays and is taken; one that cannot be read (here a link
// whose target is gone) is reported with the reason and left out without a gap.
TEST(BuildShow, AnUnreadableFileIsReportedAndLeftOutAndAReadOnlyOneIsTaken) {
    TestDir dir;
    const QStringList media = {touch(dir, "a.wav"), dir.path("b.wav"), touch(dir, "c.wav")};
    // QFile::link takes the target first: "b.wav" becomes a link to "gone.wav", which does not
    // exist. Such a link fails to open for root as well, whereas a file without read permission
    // would still open there.
    ASSERT_TRUE(QFile::link(dir.path("gone.wav"), media[1]));
    QFile::setPermissions(media[2], QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const BuildResult built = buildCues(media, Settings{}, 0);
    // The list closes up: "c" moves to index 1 and no empty record stands in for "b".
    ASSERT_EQ(built.records.size(), 2u);
    EXPECT_EQ(built.records[0].Description, "a");
    EXPECT_EQ(built.records[1].Description, "c");
    EXPECT_EQ(
        built.unreadable,
        QStringList{media[1] + " cannot be read (No such file or directory) and is not added."});
}

TEST(FindFilesOrder, TheFolderFirstThenEachSubfolderInNameOrderDepthFirst) {
    TestDir dir;
    // "a.WAV" shows that the pattern ignores case. A hidden file such as ".dot.wav" is found, but
    // a hidden folder is not entered, so ".hidden/h.wav" must not appear.
    for (const char* name : {"z.wav", "a.WAV", "b/x.wav", "b/c/y.wav", "a2/q.wav", ".hidden/h.wav",
                             ".dot.wav", "b/skip.mp3"})
        touch(dir, name);
    QStringList found;
    FindFiles(found, dir.root(), "*.wav");
    const QString r = dir.root() + '/';
    // A folder's own files come before its subfolders at each level: "z.wav" precedes "a2/q.wav",
    // and "b/x.wav" precedes "b/c/y.wav". Relocating depends on such an order when one name exists
    // twice.
    EXPECT_EQ(found, (QStringList{r + ".dot.wav", r + "a.WAV", r + "z.wav", r + "a2/q.wav",
                                  r + "b/x.wav", r + "b/c/y.wav"}));
}

TEST(Relocate, FindsFilesInSubfoldersTheFirstMatchWinsAndSuffixesStay) {
    TestDir dir;
    const QString moved = dir.path("moved");
    touch(dir, "moved/a/intro.mp4");
    touch(dir, "moved/b/intro.mp4");
    touch(dir, "moved/thunder.wav");
    touch(dir, "moved/z/thunder.wav");
    touch(dir, "moved/take [2].wav");
    // The records start out equal and differ only in File, so each result below follows from that
    // text alone.
    std::vector<CueRecord> cues(6, newCueRecord(Settings{}));
    // Read as a wildcard, "[2]" would stand for the one character 2 and match "take 2.wav" instead
    // of this file.
    cues[5].File = "/old/take [2].wav";
    // The ";0,120" is no part of the file name: it has to come off for the search and go back on
    // the new path.
    cues[0].File = "c:\\show\\media\\intro.mp4;0,120";
    cues[1].File = "/old/place/thunder.wav";
    cues[2].File = "/old/place/gone.wav";
    cues[3].File = "2";
    cues[4].File = "GO 1.5 cue"; // a command text
    RelocateReport report;
    const auto out = relocateCues(cues, moved, report);
    EXPECT_EQ(out[0].File, moved + "/a/intro.mp4;0,120");
    EXPECT_EQ(out[1].File, moved + "/thunder.wav"); // the folder itself before its subfolders
    // A cue whose file is not found keeps its old path, so nothing is lost and another folder can
    // be tried.
    EXPECT_EQ(out[2].File, "/old/place/gone.wav");
    EXPECT_EQ(out[3].File, "2");
    EXPECT_EQ(out[4].File, "GO 1.5 cue");
    EXPECT_EQ(out[5].File, moved + "/take [2].wav");
    // The three are intro, thunder and take. The cue number "2" and the command text name no file,
    // so they count neither as relocated nor as not found.
    EXPECT_EQ(report.relocated, 3);
    EXPECT_EQ(report.notFound, QStringList{"/old/place/gone.wav"});
}

// Names are matched literally and in their own case first (a lower-cased
// name from Windows still finds its file); a relative folder gives full paths.
TEST(Relocate, NamesMatchLiterallyCaseFirstAndARelativeFolderGivesFullPaths) {
    // The fixture needs a file system that tells case apart. As wildcards, "star*.wav" would also
    // match "star wars theme.wav", and "q?.wav" would match "qx.wav".
    TestDir dir;
    touch(dir, "moved/star wars theme.wav");
    touch(dir, "moved/star*.wav");
    touch(dir, "moved/q?.wav");
    touch(dir, "moved/qx.wav");
    touch(dir, "moved/a/take.wav");
    touch(dir, "moved/b/Take.wav");
    touch(dir, "moved/Bell.WAV");
    touch(dir, "moved/x/Drum.wav");
    touch(dir, "moved/y/DRUM.wav");
    std::vector<CueRecord> cues(6, newCueRecord(Settings{}));
    cues[5].File = "/old/drum.wav"; // only other cases, two distinct files
    cues[0].File = "/old/star*.wav";
    cues[1].File = "/old/q?.wav";
    // "a/take.wav" is reached before "b/Take.wav", yet the exact case must win over the search
    // order. The next cue asks for the other spelling.
    cues[2].File = "/old/Take.wav";
    cues[3].File = "/old/take.wav";
    cues[4].File = "c:\\show\\bell.wav"; // written on Windows
    const QString saved = QDir::currentPath();
    // The relative name "moved" is resolved against the current folder, which therefore has to be
    // the test folder during the call.
    ASSERT_TRUE(QDir::setCurrent(dir.root()));
    RelocateReport report;
    const auto out = relocateCues(cues, "moved", report);
    // The current folder belongs to the whole process, so it is put back straight after the call;
    // otherwise later tests would start in this test's folder.
    QDir::setCurrent(saved);
    const QString moved = dir.path("moved");
    EXPECT_EQ(out[0].File, moved + "/star*.wav");
    EXPECT_EQ(out[1].File, moved + "/q?.wav");
    EXPECT_EQ(out[2].File, moved + "/b/Take.wav");
    EXPECT_EQ(out[3].File, moved + "/a/take.wav");
    EXPECT_EQ(out[4].File, moved + "/Bell.WAV");
    EXPECT_EQ(out[5].File, moved + "/x/Drum.wav");
    // The ambiguous drum counts as relocated too and only adds a warning. "Bell.WAV" also matched
    // by ignoring case, but as the sole candidate it gives no warning.
    EXPECT_EQ(report.relocated, 6);
    EXPECT_EQ(report.warnings,
              QStringList{"/old/drum.wav: files differing only in case (Drum.wav, DRUM.wav); " +
                          moved + "/x/Drum.wav was taken"});
}

// "\\" is an ordinary character of a Linux name and a folder separator of a
// show written on Windows: a file of the whole name wins, else the part after
// the last "\\" is looked for, as before.
TEST(Relocate, ABackslashIsPartOfALinuxNameAndASeparatorOfAWindowsOne) {
    // "a\\b.wav" here is one file directly in "moved", not a file in a folder "a". "b.wav" lies
    // beside it as the result of the other reading.
    TestDir dir;
    touch(dir, "moved/a\\b.wav");
    touch(dir, "moved/b.wav");
    touch(dir, "moved/sub/rain.wav");
    touch(dir, "moved/x\\[1].wav");
    // The second case fixes the order of the attempts: "A\\b.wav" differs from the existing
    // "a\\b.wav" only in case, but the whole name must match exactly, so the part after the
    // backslash is tried next and "b.wav" is found. The last case combines backslash, brackets and
    // a time suffix.
    const struct {
        const char* stored;
        const char* found; // under moved/
    } cases[] = {{"/old/a\\b.wav", "a\\b.wav"},
                 {"/old/A\\b.wav", "b.wav"}, // no such Linux name: read as Windows's
                 {"sounds\\rain.wav", "sub/rain.wav"},
                 {"c:\\show\\SOUNDS\\Rain.WAV", "sub/rain.wav"},
                 {"/old/x\\[1].wav;0,5", "x\\[1].wav;0,5"}};
    std::vector<CueRecord> cues;
    for (const auto& c : cases) {
        cues.push_back(newCueRecord(Settings{}));
        cues.back().File = c.stored;
    }
    RelocateReport report;
    const auto out = relocateCues(cues, dir.path("moved"), report);
    // Results are matched to cases by index, so relocateCues has to return one record for each
    // input, in the same order. The stored text is printed to tell which case failed.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(out[i].File, dir.path("moved/") + cases[i].found) << cases[i].stored;
    EXPECT_EQ(report.relocated, int(std::size(cases)));
    EXPECT_TRUE(report.notFound.isEmpty()) << report.notFound.join('\n').toStdString();
}

TEST(Append, TheOtherShowsRecordsFollowUnchangedWithTheirReferences) {
    TestDir dir;
    const QString show = dir.path("show.cue"), other = dir.path("other.cue");
    ASSERT_TRUE(writeTestShow(show, 10, [](int, CueRecord&) {}));
    // The index counts from 0, so this changes the third record. Its File "2" refers to a cue by
    // number, which is what an append might be tempted to renumber.
    ASSERT_TRUE(writeTestShow(other, 3, [](int i, CueRecord& r) {
        if (i == 2) {
            r.File = "2";
            r.Action = "3";
        }
    }));
    QFile f(other);
    // Opened for reading as well, because WriteOnly alone would empty the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Records are 416 bytes long, so this is byte 410 of the second one, at offset 826.
    f.seek(416 + 410); // a reserved byte of the second record must come along too
    f.write("\x7f");
    // Closing flushes the changed byte before the file is read for comparison.
    f.close();
    const QByteArray appended = dir.read("other.cue");
    const QByteArray before = dir.read("show.cue");

    ASSERT_EQ(appendShow(show, other), "");
    // Comparing bytes rather than fields also covers the bytes that no field shows.
    EXPECT_EQ(dir.read("show.cue"), before + appended);
    const auto records = readBack(show);
    ASSERT_EQ(records.size(), 13u);
    // Index 12 is the third appended record after the ten existing ones. Renumbering would have
    // made its reference "12".
    EXPECT_EQ(records[12].File, "2"); // still its own show's cue 2
}

TEST(Append, AFileThatIsNoShowIsRefusedAndTheShowStaysAsItWas) {
    TestDir dir;
    const QString show = dir.path("show.cue");
    ASSERT_TRUE(writeTestShow(show, 2, [](int, CueRecord&) {}));
    const QByteArray before = dir.read("show.cue");
    // Exactly one record long, so the size alone gives no ground for refusing it; the content has
    // to.
    const QString junk = dir.write("junk.cue", QByteArray(416, '\xff'));
    EXPECT_TRUE(appendShow(show, junk).contains("earlier version"));
    EXPECT_TRUE(appendShow(show, dir.path("none.cue")).contains("Could not open"));
    // Checked after both refusals, so neither may have written or shortened the target.
    EXPECT_EQ(dir.read("show.cue"), before);
}

// A show of six cues in its own folder, covering a relative Windows path, a lower-cased path, a
// cue number, a missing file, a repeated file and a command. The member dir must stay declared
// before show, whose initialiser uses it.
struct BackupTest : ::testing::Test {
    TestDir dir;
    QString show = dir.path("show/show.cue");
    QString intro, thunder;
    BackupTest() {
        // Both files must exist and both paths be set before the show is written, since the
        // callback below reads thunder.
        intro = touch(dir, "show/media/intro.mp4", "video bytes");
        thunder = touch(dir, "elsewhere/Thunder.wav", "thunder bytes");
        // EXPECT and not ASSERT, because a constructor cannot use the fatal form, which returns
        // from the function.
        EXPECT_TRUE(writeTestShow(show, 6, [&](int i, CueRecord& r) {
            // The first entry is relative to the show's folder. The empty entries, 1 and 4, are
            // filled in below.
            const char* files[] = {"media\\intro.mp4;0,120", "", "3", "gone.wav", "", "GO 2"};
            r.File = files[i];
            // The whole path is lower-cased, folders included, so finding the file takes more than
            // ignoring case in its last part.
            if (i == 1) r.File = thunder.toLower(); // as a show written on Windows names it
            if (i == 4) r.File = thunder;           // the same file again: copied once
        }));
    }
};

TEST_F(BackupTest, WithSoundFilesCopiesThemBesideItAndKeepsBareNames) {
    const QByteArray before = dir.read("show/show.cue");
    touch(dir, "backup/intro.mp4", "an old copy is replaced");
    const BackupReport report = backupShow(show, dir.path("backup/b.cue"), true);
    EXPECT_EQ(report.failure, "");
    // Files are counted, not cues: cues 1 and 4 share Thunder.wav, so with the intro that makes
    // two.
    EXPECT_EQ(report.copied, 2);
    EXPECT_EQ(report.missing, QStringList{"gone.wav"});
    EXPECT_TRUE(report.errors.isEmpty()) << report.errors.join('\n').toStdString();
    const auto records = readBack(dir.path("backup/b.cue"));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].File, "intro.mp4;0,120");
    EXPECT_EQ(records[1].File, "Thunder.wav"); // the name on disk
    EXPECT_EQ(records[2].File, "3");
    EXPECT_EQ(records[3].File, "gone.wav");
    EXPECT_EQ(records[4].File, "Thunder.wav");
    EXPECT_EQ(records[5].File, "GO 2");
    EXPECT_EQ(dir.read("backup/intro.mp4"), "video bytes");
    EXPECT_EQ(dir.read("backup/Thunder.wav"), "thunder bytes");
    EXPECT_EQ(dir.read("show/show.cue"), before);
    // The three are b.cue, intro.mp4 and Thunder.wav. Hidden files are listed too, so a temporary
    // file left behind would be noticed.
    EXPECT_EQ(QDir(dir.path("backup")).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // The summary breaks its lines with "\n\r", in that order, and this pins it.
    EXPECT_TRUE(report.summary().startsWith("2 files copied.\n\rMissing:\n\rgone.wav"));
}

// A Linux name holding "\\" is copied and named whole; a Windows path still
// finds its file with "\\" read as a separator.
TEST(Backup, ABackslashInALinuxNameIsKeptWhole) {
    TestDir dir;
    const QString linux = touch(dir, "show/a\\b.wav", "linux bytes");
    // A decoy: taking the backslash in "a\\b.wav" for a separator could lead to this file, and the
    // last check makes sure it was not copied.
    touch(dir, "show/b.wav", "other bytes");
    touch(dir, "show/sounds/Rain.wav", "rain bytes");
    const QString show = dir.path("show/show.cue");
    ASSERT_TRUE(writeTestShow(show, 2, [&](int i, CueRecord& r) {
        // Folder and file both differ in case from "sounds/Rain.wav", and the copy takes the
        // spelling on disk.
        r.File = i == 0 ? linux : QString("SOUNDS\\rain.wav");
    }));
    const BackupReport report = backupShow(show, dir.path("bundle/b.cue"), true);
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(report.copied, 2);
    EXPECT_TRUE(report.missing.isEmpty() && report.errors.isEmpty())
        << report.summary().toStdString();
    const auto records = readBack(dir.path("bundle/b.cue"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].File, "a\\b.wav");
    EXPECT_EQ(records[1].File, "Rain.wav");
    EXPECT_EQ(dir.read("bundle/a\\b.wav"), "linux bytes");
    EXPECT_EQ(dir.read("bundle/Rain.wav"), "rain bytes");
    EXPECT_FALSE(QFile::exists(dir.path("bundle/b.wav")));
}

// A playlist cue plays its entries: they come along, the bundle's playlist
// names them by bare name, and an entry that is gone is named in the report.
TEST_F(BackupTest, APlaylistsEntriesAreCopiedAndItsListNamesThem) {
    // The list gives this entry by full path in UTF-8 and "b.wav" relative to the list's own
    // folder, so both ways of finding an entry are used.
    const QString song = touch(dir, "elsewhere/Песня 1.wav", "song bytes");
    touch(dir, "show/lists/b.wav", "b bytes");
    const QString list = dir.write("show/lists/set.m3u",
                                   "#EXTM3U\r\n" + song.toUtf8() + "\r\nb.wav\r\nlost.wav\r\n");
    const QString listShow = dir.path("show/list.cue");
    ASSERT_TRUE(writeTestShow(listShow, 1, [&](int, CueRecord& r) { r.File = list; }));
    const BackupReport report = backupShow(listShow, dir.path("backup/b.cue"), true);
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(report.copied, 3); // the playlist and two entries
    // An entry's report also names its playlist, since no cue mentions "lost.wav" itself.
    EXPECT_EQ(report.missing, QStringList{"lost.wav (in set.m3u)"});
    EXPECT_EQ(readBack(dir.path("backup/b.cue"))[0].File, "set.m3u");
    // The rewritten list drops the "#EXTM3U" line, turns the full path into a bare name and keeps
    // the lost entry in its place.
    EXPECT_EQ(dir.read("backup/set.m3u"),
              QString::fromUtf8("Песня 1.wav\r\nb.wav\r\nlost.wav\r\n").toUtf8());
    EXPECT_EQ(dir.read(QString::fromUtf8("backup/Песня 1.wav")), "song bytes");
    EXPECT_EQ(dir.read("backup/b.wav"), "b bytes");
}

TEST_F(BackupTest, WithoutSoundFilesTheBackupIsAByteCopy) {
    QFile f(show);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Four bytes are no whole record, so a backup that read and rewrote records would drop them.
    f.write("tail"); // bytes after the last record come along too
    f.close();
    const BackupReport report = backupShow(show, dir.path("b.cue"), false);
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(dir.read("b.cue"), dir.read("show/show.cue"));
    EXPECT_FALSE(QFile::exists(dir.path("intro.mp4")));
}

TEST_F(BackupTest, ACopyErrorNamesTheFileAndTheReasonAndTheOthersAreCopied) {
    // The folder blocks only the intro's target, so the failure of one file can be told from a
    // failure of the whole backup.
    QDir().mkpath(dir.path("backup/intro.mp4")); // a folder where the file should go
    const BackupReport report = backupShow(show, dir.path("backup/b.cue"), true);
    ASSERT_EQ(report.errors.size(), 1);
    EXPECT_TRUE(report.errors[0].contains("intro.mp4")) << report.errors[0].toStdString();
    EXPECT_TRUE(report.errors[0].contains("Is a directory")) << report.errors[0].toStdString();
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(dir.read("backup/Thunder.wav"), "thunder bytes");
    const auto records = readBack(dir.path("backup/b.cue"));
    // The bare name "intro.mp4;0,120" has 15 characters, so more than 16 means that a path is
    // still in front of it.
    EXPECT_TRUE(records[0].File.endsWith("intro.mp4;0,120") && records[0].File.size() > 16)
        << "a cue whose file was not copied keeps its path";
    EXPECT_TRUE(report.summary().contains("Not copied:"));
}

TEST_F(BackupTest, TwoFilesOfOneNameAreNotCopiedOverEachOther) {
    const QString other = touch(dir, "third/Thunder.wav", "another thunder");
    CueFile f;
    ASSERT_TRUE(f.open(show));
    // Cue 4 now names a second Thunder.wav, while cue 1 still leads to the first.
    CueRecord r = f.read(4);
    r.File = other;
    f.write(4, r);
    // Closed before the backup opens the same show, so that the changed record is on disk.
    f.close();
    const BackupReport report = backupShow(show, dir.path("backup/b.cue"), true);
    // Cue 1 comes first and gets the name. The later file is reported as an error, and its cue
    // keeps the full path, so it still plays the right sound.
    EXPECT_EQ(dir.read("backup/Thunder.wav"), "thunder bytes");
    ASSERT_EQ(report.errors.size(), 1);
    EXPECT_EQ(readBack(dir.path("backup/b.cue"))[4].File, other);
}

// "Take.wav" and "take.wav" are two files: both come along under their own
// names.
TEST_F(BackupTest, NamesThatDifferOnlyInCaseAreTwoFiles) {
    // Cue 1 is stored in lower case but found as "Thunder.wav". Names have to be compared as they
    // are on disk; by the stored text the two would clash.
    const QString other = touch(dir, "third/thunder.wav", "another thunder");
    CueFile f;
    ASSERT_TRUE(f.open(show));
    CueRecord r = f.read(4);
    r.File = other;
    f.write(4, r);
    f.close();
    const BackupReport report = backupShow(show, dir.path("backup/b.cue"), true);
    EXPECT_TRUE(report.errors.isEmpty()) << report.summary().toStdString();
    EXPECT_EQ(dir.read("backup/Thunder.wav"), "thunder bytes");
    EXPECT_EQ(dir.read("backup/thunder.wav"), "another thunder");
    EXPECT_EQ(readBack(dir.path("backup/b.cue"))[4].File, "thunder.wav");
}

TEST_F(BackupTest, OntoItselfIsRefused) {
    const QByteArray before = dir.read("show/show.cue");
    // The same file under another spelling, so comparing the two path texts would not notice it.
    const BackupReport report = backupShow(show, dir.path("show/../show/show.cue"), true);
    EXPECT_TRUE(report.failure.contains("must either have a different name or location"));
    EXPECT_EQ(dir.read("show/show.cue"), before);
}

TEST(MediaCopy, ReplacesAnExistingFileAndSaysWhyACopyFails) {
    TestDir dir;
    const QString source = touch(dir, "a/s.wav", "new");
    touch(dir, "b/s.wav", "old");
    // An empty text means success, here and for the other calls that return a failure text.
    EXPECT_EQ(copyIntoFolder(source, dir.path("b")), "");
    EXPECT_EQ(dir.read("b/s.wav"), "new");
    const QString missing = copyIntoFolder(dir.path("a/none.wav"), dir.path("b"));
    EXPECT_EQ(missing, "Could not read " + dir.path("a/none.wav") + ": No such file or directory");
    // The target folder is not created by the copy: a missing one is an error.
    EXPECT_TRUE(copyIntoFolder(source, dir.path("nofolder")).contains("No such file or directory"));
    // After one success and two failures the folder holds the one file, with no partial or hidden
    // leftovers.
    EXPECT_EQ(QDir(dir.path("b")).entryList(QDir::Files | QDir::Hidden), QStringList{"s.wav"});
}

TEST(Playlist, EveryPatternInTurnWithTheFolderPathBeforeEachName) {
    TestDir dir;
    for (const char* name : {"b.mp3", "a.wav", "c.OGG", "notes.txt", "sub/d.mp3", "e.aiff"})
        touch(dir, name);
    // An older list is replaced, not added to.
    dir.write("playlist.m3u", "old list\r\n");
    QString failure;
    const auto path = writePlaylist(dir.root(), failure);
    ASSERT_TRUE(path) << failure.toStdString();
    EXPECT_EQ(*path, dir.path("playlist.m3u"));
    const QString r = dir.root() + '/';
    // The order goes by pattern and not by name: mp3, ogg, wav, then aiff, which puts "c.OGG"
    // before "a.wav". The subfolder is not entered and "notes.txt" matches no pattern.
    EXPECT_EQ(QString::fromUtf8(dir.read("playlist.m3u")),
              r + "b.mp3\r\n" + r + "c.OGG\r\n" + r + "a.wav\r\n" + r + "e.aiff\r\n");
}
