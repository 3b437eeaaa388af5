// SPDX-License-Identifier: GPL-3.0-or-later
// The cue file tools through the main window's File menu, offscreen, every
// dialog answered by the scripted responder.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "support/recordbytes.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/tools/cuefiletools.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// A test here writes a show with open(), queues the answers for the coming dialogs in the order
// they will be asked, triggers a menu item by its caption through choose(), and then looks at the
// recorded dialogs, the files on disk and the show loaded in the form. File answers are used up as
// they are given, and a file dialog that finds none left counts as cancelled. The folder and the
// scripted dialogs are declared before the form, so they exist before it and outlive it.
struct ToolsMenu : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    // Taken before the form is built. The working directory belongs to the whole process, so a
    // change left behind would reach the tests that run after this one.
    QString savedCwd = QDir::currentPath();
    std::unique_ptr<TTavrelForm> form;
    QString show = dir.path("show/show.cue");

    // The show gets a subfolder of its own, which leaves the settings file alone in the root,
    // where the backup test counts the files.
    ToolsMenu() {
        QDir().mkpath(dir.path("show"));
        form = std::make_unique<TTavrelForm>(dir.path("tavrel.ini"));
    }
    // The form goes first, while the folder and the scripted dialogs still exist. The working
    // directory is put back before the temporary folder's own destructor runs.
    ~ToolsMenu() override {
        form.reset();
        QDir::setCurrent(savedCwd);
    }
    // Writes a show of cues that name no file and opens it.
    void open(
        int count, const std::function<void(int, CueRecord&)>& edit = [](int, CueRecord&) {}) {
        // A failing ASSERT in here returns from open() but not from the test that called it. The
        // edit runs after File is set to "0", so it can put its own file in place.
        ASSERT_TRUE(writeTestShow(show, count, [&](int i, CueRecord& r) {
            r.File = "0";
            edit(i, r);
        }));
        form->openShow(show);
        // Messages from loading the show are dropped, so a test sees those of the tool it chooses.
        dialogs.messages.clear();
    }
    // The text must match the whole caption, with its "&" marks. Tests read the results straight
    // after this returns, so a tool has to finish its work within trigger().
    void choose(const QString& text) {
        for (QAction* a : form->recentMenu()->actions())
            if (a->text() == text) return a->trigger();
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
    int rows() const { return form->cueShow().rowCount(); }
    QString touch(const QString& name, const QByteArray& bytes = "x") {
        QDir().mkpath(QFileInfo(dir.path(name)).absolutePath());
        return dir.write(name, bytes);
    }
};

} // namespace

TEST_F(ToolsMenu, CreateCueFileFromFilesLeavesOutAnUnreadableFileAndOpensTheNewShow) {
    open(1);
    const QStringList media = {touch("m/a.mp3"), dir.path("m/b.mov"), touch("m/c.wav")};
    // The link stands in the folder under its name, but nothing can be read through it. Of the
    // three chosen files a.mp3 and c.wav remain, so c.wav lands in row 1.
    ASSERT_TRUE(QFile::link(dir.path("m/gone.mov"), media[1])); // its target was removed
    // The first answer is the new show's name, which is cut at the carriage return. The second
    // holds the chosen files, one to a line.
    dialogs.fileAnswers = {dir.path("built.cue\rjunk"), media.join('\n')};
    choose("&Create Cue File from files");
    EXPECT_EQ(dialogs.titles(), QStringList{"Copy problem"});
    EXPECT_EQ(form->cueShow().cueFilePath(), dir.path("built.cue"));
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(form->cueShow().data().at(1, Col::File), media[2]); // as chosen
}

TEST_F(ToolsMenu, BackupWithSoundFilesCopiesThemAndCancellingTouchesNothing) {
    const QString sound = touch("media/intro.mp4", "video");
    open(2, [&](int i, CueRecord& r) {
        if (i == 0) r.File = sound + ";0,120";
    });
    const QByteArray before = dir.read("show/show.cue");

    dialogs.answers = {Yes};
    choose("&Backup the Cue File");                               // the save dialog is cancelled
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files).size(), 1); // the settings file only

    dialogs.answers = {No};
    // The show itself as the target is refused, since the copy would overwrite its own source.
    dialogs.fileAnswers = {show};
    choose("&Backup the Cue File");
    EXPECT_EQ(dialogs.titles().last(), "File Name Error");

    dialogs.answers = {Yes};
    // Nothing here has made the usb folder, so the backup has to create it.
    dialogs.fileAnswers = {dir.path("usb/backup.cue")};
    choose("&Backup the Cue File");
    EXPECT_EQ(dialogs.titles().last(), "Backup complete");
    EXPECT_EQ(dir.read("usb/intro.mp4"), "video");
    QString failure;
    const auto records = CueFileTools::readShow(dir.path("usb/backup.cue"), failure);
    ASSERT_TRUE(records);
    // The copied record loses the folder but keeps what follows the semicolon, so it finds the
    // sound file lying beside the backup.
    EXPECT_EQ((*records)[0].File, "intro.mp4;0,120");
    EXPECT_EQ(dir.read("show/show.cue"), before);
    EXPECT_EQ(rows(), 2); // the show is loaded again
}

TEST_F(ToolsMenu, RelocateShowsWhatIsStillMissingInOneList) {
    QDir().mkpath(dir.path("moved/deep"));
    writeConstWav(dir, "moved/deep/a.wav", 4410, 0.25f);
    // Cue 1's file lies two folders below, so the search must go into subfolders. Cue 2's file is
    // nowhere, and cue 3 keeps "0", which is no finding.
    open(3, [&](int i, CueRecord& r) {
        if (i < 2) r.File = i == 0 ? "/gone/a.wav" : "/gone/b.wav";
    });
    // First the show to repair, then the folder to search.
    dialogs.fileAnswers = {show, dir.path("moved")};
    choose("&Relocate Sound Files");
    // The check's findings in one list, then loading asks about what is still missing.
    ASSERT_EQ(dialogs.titles(), (QStringList{"Relocate Sound Files", "Missing Sound File"}));
    EXPECT_EQ(dialogs.messages[0].text, "1 files relocated.\n\rCue 2: missing file /gone/b.wav");
    EXPECT_EQ(form->cueShow().data().at(0, Col::File), dir.path("moved/deep/a.wav"));
}

TEST_F(ToolsMenu, AppendExportsAndImportsFromTheMenu) {
    open(10);
    const QString other = dir.path("other.cue");
    ASSERT_TRUE(writeTestShow(other, 3, [](int, CueRecord& r) { r.File = "2"; }));
    dialogs.fileAnswers = {other};
    choose("&Append a Cue File");
    // The ten cues loaded and the three appended make 13, the last of them in row 12.
    EXPECT_EQ(rows(), 13);
    EXPECT_EQ(form->cueShow().data().at(12, Col::File), "2");

    choose("Export Cue &Descriptions");
    EXPECT_EQ(dialogs.titles().last(), "Export complete");
    EXPECT_TRUE(dir.read("show/show.cue.txt").startsWith("Next Track\r\nQ1\r\n"));
    dialogs.fileAnswers = {dir.path("list.csv")};
    choose("E&xport Cue File to CSV");
    // 14 line ends for 13 cues: the list has one line more than the show has cues.
    EXPECT_EQ(dir.read("list.csv").count("\r\n"), 14);

    // Two records of 328 bytes each in one file, which the import must turn into two rows.
    RecordBytes old(328);
    old.str(0, 100, "Old").str(101, 102, "old.wav");
    const QString oldPath = dir.write("old.cue", old.bytes() + old.bytes());
    choose("Import Tavrel file"); // cancelled: the show stays loaded
    EXPECT_EQ(rows(), 13);
    // The old file named as its own target is refused, and the 13 cues stay loaded.
    dialogs.fileAnswers = {oldPath, oldPath};
    choose("Import Tavrel file");
    EXPECT_EQ(dialogs.titles().last(), "Unable to Import");
    EXPECT_EQ(rows(), 13);
    dialogs.fileAnswers = {oldPath, dir.path("new.cue")};
    choose("Import Tavrel file");
    EXPECT_EQ(form->cueShow().cueFilePath(), dir.path("new.cue"));
    ASSERT_EQ(rows(), 2);
    // The old records above set no width, so this value is supplied by the import.
    EXPECT_EQ(form->cueShow().data().at(0, Col::VideoW), "100");
}

TEST_F(ToolsMenu, RelocateUpdatesAnEarlierLayoutAndRefusesAForeignFile) {
    open(1);
    QByteArray earlier;
    for (int i = 0; i < 2; ++i) {
        // This layout has 380 bytes to a record. The file is brought up to date first, and the
        // sound file is then looked up by its name in the new folder.
        RecordBytes r(380);
        r.str(0, 120, "Old").str(121, 120, "/gone/old.wav").str(300, 2, "0");
        earlier += r.bytes();
    }
    const QString old = dir.write("old.cue", earlier);
    touch("moved/old.wav");
    dialogs.fileAnswers = {old, dir.path("moved")};
    choose("&Relocate Sound Files");
    // Further messages may follow, but the update must be reported first.
    ASSERT_GE(dialogs.titles().size(), 1);
    EXPECT_EQ(dialogs.titles()[0], "Tavrel file updated");
    EXPECT_EQ(form->cueShow().cueFilePath(), old);
    EXPECT_EQ(form->cueShow().data().at(1, Col::File), dir.path("moved/old.wav"));

    form->openShow(show);
    dialogs.messages.clear();
    const QString foreign = dir.write("foreign.cue", QByteArray(416, '\xff'));
    dialogs.fileAnswers = {foreign, dir.path("moved")};
    choose("&Relocate Sound Files");
    EXPECT_EQ(dialogs.titles(), QStringList{"Possible Tavrel file mismatch"});
    // The refusal has to come before anything is written: all 416 bytes are unchanged.
    EXPECT_EQ(dir.read("foreign.cue"), QByteArray(416, '\xff'));
    EXPECT_EQ(form->cueShow().cueFilePath(), show); // the loaded show stays
    EXPECT_EQ(rows(), 1);
}

TEST_F(ToolsMenu, CheckTheShowListsEveryFindingAtOnce) {
    open(3, [](int i, CueRecord& r) {
        // With this action a number in the file field names a cue. 7 lies past the end of a show
        // of three, while the name in cue 1 is checked as a file.
        r.File = i == 0 ? "gone.wav" : "7";
        r.Action = "4";
    });
    dialogs.messages.clear();
    choose("Check the Show");
    ASSERT_EQ(dialogs.titles(), QStringList{"Check the Show"});
    EXPECT_EQ(dialogs.messages[0].text,
              "Cue 1: missing file gone.wav\n\rCue 2: Stop names cue 7, past the end of the show "
              "(3 cues)\n\rCue 3: Stop names cue 7, past the end of the show (3 cues)");
}

TEST_F(ToolsMenu, CreatePlaylistFromFolderWritesItAndLeavesTheShowAlone) {
    open(2);
    touch("music/a.mp3");
    touch("music/b.wav");
    const QByteArray before = dir.read("show/show.cue");
    choose("Create &Playlist from Folder"); // cancelled
    EXPECT_FALSE(QFile::exists(dir.path("music/playlist.m3u")));
    dialogs.fileAnswers = {dir.path("music")};
    choose("Create &Playlist from Folder");
    // Full paths in name order, with a line end after the last one too.
    EXPECT_EQ(QString::fromUtf8(dir.read("music/playlist.m3u")),
              dir.path("music/a.mp3") + "\r\n" + dir.path("music/b.wav") + "\r\n");
    EXPECT_EQ(dir.read("show/show.cue"), before);
    EXPECT_EQ(rows(), 2);
}
