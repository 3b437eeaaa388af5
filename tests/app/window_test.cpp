// SPDX-License-Identifier: GPL-3.0-or-later
// The main window offscreen: settings, recent files, backups, shutdown, and
// the cue list as the operator sees it (pixels of a grabbed image).
#include "common/dialogs.h"
#include "common/inifile.h"
#include "common/widgetdialogs.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/screenplacement.h"
#include "tavrel/app/statemarks.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/show/backup.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the main window on a settings file in a temporary folder: a test writes keys and shows
// first, start() builds the window from them, and stop() closes it so that ini() can read what was
// saved. Call stop() before a second start(), or the new window is built while the old one still
// lives. ListPicture adds a show with known colours and marks and compares them with pixels of the
// list. Other tests signal the program as a child process, or put the real dialog service in place
// of the scripted one, whose recorded messages the fixture's tests otherwise read.
struct WindowFixture : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    QString iniPath = dir.path("tavrel.ini");
    std::unique_ptr<TTavrelForm> form;

    // A test that does not call stop() ends here without close(), so it cannot count on what
    // closing saves. The form is destroyed while the folder and the scripted dialogs still exist.
    ~WindowFixture() override {
        form.reset();
        QDir::setCurrent(savedCwd);
    }
    TTavrelForm& start() {
        form = std::make_unique<TTavrelForm>(iniPath);
        return *form;
    }
    // close() comes before the form is destroyed because closing does the work of an exit: the
    // tests look for saved settings and backup copies after this call.
    void stop() {
        form->close();
        form.reset();
    }
    QString ini(const QString& key, const QString& section = "Settings") const {
        return IniFile(iniPath).readString(section, key, "<none>");
    }
    // A show of records made from new cues changed by `edit`.
    QString writeShow(const QString& name, int count,
                      const std::function<void(int, CueRecord&)>& edit = {}) {
        const QString path = dir.path(name);
        CueFile f;
        EXPECT_TRUE(f.open(path, true));
        for (int i = 0; i < count; ++i) {
            CueRecord r = newCueRecord(Settings{});
            r.Description = "Q" + QString::number(i + 1);
            // "0" names no sound file, so a show can be opened without media. The edit runs after
            // this and may replace any field.
            r.File = "0";
            if (edit) edit(i, r);
            f.write(i, r);
        }
        return path;
    }
};

// Waits with the event loop running, so timers, repaints and replies go on meanwhile. The
// condition is tested before the time, so one that already holds returns true at once.
bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

TEST_F(WindowFixture, APlaceSavedOnAScreenThatIsGoneComesBackInside) {
    IniFile ini(iniPath);
    ini.writeInteger("Settings", "Left", 3000); // a second monitor, since unplugged
    ini.writeInteger("Settings", "Top", 1200);
    ini.writeInteger("Settings", "Width", 400);
    ini.writeInteger("Settings", "Height", 300);
    TTavrelForm& w = start();
    const QRect area = ownerScreenArea(&w);
    EXPECT_TRUE(area.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y();
    // 400 by 300 fits the screen, so the window is moved but not resized.
    EXPECT_EQ(w.geometry().size(), QSize(400, 300));
}

// A size saved on a larger screen: once shown, the window is made to fit.
TEST_F(WindowFixture, ASizeSavedOnALargerScreenIsFittedToThisOne) {
    IniFile ini(iniPath);
    ini.writeInteger("Settings", "Left", 100);
    ini.writeInteger("Settings", "Top", 100);
    ini.writeInteger("Settings", "Width", 5000);
    ini.writeInteger("Settings", "Height", 4000);
    TTavrelForm& w = start();
    w.show();
    ASSERT_TRUE(waitFor([&] { return !w.firstActivation(); }));
    const QRect area = ownerScreenArea(&w);
    // The frame is measured, not the inner geometry: the title bar and borders must be on the
    // screen as well.
    EXPECT_TRUE(area.contains(w.frameGeometry()))
        << w.frameGeometry().width() << "x" << w.frameGeometry().height();
}

TEST_F(WindowFixture, DefaultsThenExitKeysThenRestore) {
    TTavrelForm& w = start();
    EXPECT_EQ(w.windowTitle(), "Tavrel Studio Reri - Please Open your Cue file");
    // The default place, kept inside this (small, offscreen) screen.
    EXPECT_EQ(w.geometry(), keepInside(QRect(445, 122, 1000, 720), ownerScreenArea(&w)));
    EXPECT_EQ(w.settings().SkinNum, 1);
    EXPECT_EQ(w.settings().Clock, "HH:mm:ss ampm");
    EXPECT_FALSE(w.settings().AutoOpen);
    EXPECT_EQ(w.listColours().scheme(), ColourScheme::Light);
    EXPECT_FALSE(w.cueList()->isColumnHidden(0));
    stop();

    // Exactly the keys the program writes at exit.
    QStringList keys = IniFile(iniPath).readSection("Settings");
    // Lists are equal only in the same order. Sorting both alike leaves the order of the keys in
    // the file out of the comparison.
    keys.sort(Qt::CaseInsensitive);
    QStringList expected{"Top",         "Left",       "Width",       "Height",      "Clkcolor",
                         "AutoOpen",    "TimerDir",   "Linked",      "AddPgDn",     "AutoIncrement",
                         "DarkColor",   "KeepAlive",  "SetMVol",     "MasterLevel", "PlayKey",
                         "VolumeCurve", "MidiInPort", "MidiOutPort", "ComPort",     "Tascam",
                         "RunMode",     "SkinNum",    "Font",        "Reminder"};
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(keys, expected);
    // With no show open, the entry is stored as empty and the recent files as a count of 0.
    EXPECT_EQ(ini("Last", "CueFile"), "");
    EXPECT_EQ(ini("Count", "RecentFiles"), "0");

    // Choices made in the menus return at the next start.
    TTavrelForm& second = start();
    // The actions are found by caption anywhere in the window. Each of the four is triggered once
    // and must read as switched on in the third window.
    for (QAction* a : second.findChildren<QAction*>())
        if (a->text() == "Auto Open Cue File" || a->text() == "Timer Counts Down" ||
            a->text() == "Add Control cue" || a->text() == "Auto Color cues")
            a->trigger();
    second.setScheme(ColourScheme::Dark);
    second.SkinClick(4);
    // Run mode 1 hides the cue group, which the last check of this test finds hidden after the
    // restart.
    second.setRunMode(1);
    second.setGeometry(40, 50, 900, 700);
    stop();
    TTavrelForm& third = start();
    EXPECT_TRUE(third.settings().AutoOpen);
    EXPECT_TRUE(third.settings().TimerDir);
    EXPECT_TRUE(third.settings().AddControl);
    EXPECT_TRUE(third.settings().Autocolor);
    EXPECT_EQ(third.settings().DarkColor, 1);
    EXPECT_EQ(third.listColours().scheme(), ColourScheme::Dark);
    EXPECT_EQ(third.settings().SkinNum, 4);
    EXPECT_EQ(third.settings().Runmode, 1);
    // The saved place also passes through keepInside at the start, so the expected value is
    // computed the same way and holds on a screen of any size.
    EXPECT_EQ(third.geometry(), keepInside(QRect(40, 50, 900, 700), ownerScreenArea(&third)));
    // This window is not shown, so isVisible() would be false for every child. isVisibleTo() tells
    // whether the group itself was hidden.
    EXPECT_FALSE(third.findChild<QWidget*>("cueGroup")->isVisibleTo(&third));
}

TEST_F(WindowFixture, ClosingWhileMaximisedKeepsTheEarlierBounds) {
    // Top and Width are stored beforehand and Left is not, so that a value left alone can be told
    // from one written anew.
    IniFile(iniPath).writeString("Settings", "Top", "60");
    IniFile(iniPath).writeString("Settings", "Width", "800");
    TTavrelForm& w = start();
    w.showMaximized();
    // Gives the window time to take on the maximised state before it is checked.
    QTest::qWait(10);
    ASSERT_TRUE(w.isMaximized());
    stop();
    EXPECT_EQ(ini("Top"), "60");
    EXPECT_EQ(ini("Width"), "800");
    // Left is still missing, so closing while maximised writes no bounds at all; it does not store
    // the earlier ones again.
    EXPECT_EQ(ini("Left"), "<none>");
}

TEST_F(WindowFixture, RecentFiles) {
    TTavrelForm& w = start();
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << writeShow(QString("show%1.cue").arg(i), 1);
    for (const QString& p : paths)
        w.openShow(p);
    ASSERT_EQ(w.recentFiles().items().size(), 9); // MRUMax 8 holds nine
    // Newest first: of the ten shows opened, show0 has fallen off the end.
    EXPECT_EQ(w.recentFiles().items().first(), paths[9]);
    // The file name goes to upper case and the folder keeps its spelling. Names are matched
    // without regard to case, so the entry moves to the front and the list stays at nine.
    w.openShow(paths[5].toUpper().replace(dir.root().toUpper(), dir.root()));
    EXPECT_EQ(w.recentFiles().items().size(), 9);
    // Which of the two spellings is kept is left open here.
    EXPECT_EQ(w.recentFiles().items().first().toLower(), paths[5].toLower());

    // Captions: hexadecimal position, " - ", "&" doubled.
    const QString amp = writeShow("a&b.cue", 1);
    w.openShow(amp);
    w.ShowMRUList();
    QStringList captions;
    // The same menu holds other items too. This property marks those that stand for recent files.
    for (QAction* a : w.recentMenu()->actions())
        if (a->property("recentFile").isValid()) captions << a->text();
    ASSERT_EQ(captions.size(), 9);
    EXPECT_EQ(captions[0], "1 - " + QString(amp).replace("&", "&&"));

    // A deleted file: the message, then the entry goes; the menu item stays.
    QFile::remove(paths[9]);
    // By now a&b.cue and show5 stand before show9, which puts it at index 2. The index is looked
    // up so that the test does not depend on this.
    const int index = int(w.recentFiles().items().indexOf(paths[9]));
    ASSERT_GE(index, 0);
    dialogs.messages.clear();
    w.MRUHandler(index);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Could not Open");
    EXPECT_EQ(dialogs.messages[0].text, "Unable to find the file\r\n" + paths[9] + ".");
    EXPECT_FALSE(w.recentFiles().items().contains(paths[9]));
    int items = 0;
    for (QAction* a : w.recentMenu()->actions())
        items += a->property("recentFile").isValid();
    // The list is down to eight entries while the menu still carries nine items.
    EXPECT_EQ(items, 9);

    stop();
    // The nine entries less the deleted one.
    EXPECT_EQ(ini("Count", "RecentFiles"), "8");
    EXPECT_EQ(ini("Item0", "RecentFiles"), amp);
}

TEST_F(WindowFixture, BackupAtExitKeepsThree) {
    const QString show = writeShow("gala.cue", 3);
    // Two older copies and one more: after the exit copy three remain.
    const QDateTime base(QDate(2026, 1, 1), QTime(10, 0));
    // The copies are stamped 10:00:00, 10:00:01 and 10:00:02, so there is one clear oldest.
    for (int i = 0; i < 3; ++i)
        CueBackup::makeCopy(show, base.addSecs(i));
    ASSERT_EQ(CueBackup::existingCopies(show).size(), 3);
    TTavrelForm& w = start();
    w.openShow(show);
    stop();
    const QStringList copies = CueBackup::existingCopies(show);
    ASSERT_EQ(copies.size(), 3);
    // The count is three before and after, so it proves nothing alone. That the 10:00:00 copy is
    // gone shows that closing made a new one and dropped the oldest, although the show was not
    // edited.
    EXPECT_FALSE(copies.contains(CueBackup::copyName(show, base)));
    EXPECT_EQ(ini("Last", "CueFile"), show);
    EXPECT_TRUE(QFileInfo::exists(show));
}

TEST_F(WindowFixture, ErrorHandlerBacksUpWhenDueThenShowsTheMessage) {
    const QString show = writeShow("err.cue", 2);
    TTavrelForm& w = start();
    w.openShow(show);
    for (int i = 0; i < 4; ++i)
        w.cueShow().dobackup(); // four saves: not yet due
    EXPECT_TRUE(CueBackup::existingCopies(show).isEmpty());
    // There was no copy before this call and there is one after it, so the error handler takes its
    // turn at the backup as a save does.
    w.AppException("Disk full");
    EXPECT_EQ(CueBackup::existingCopies(show).size(), 1);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, "Disk full");
    EXPECT_EQ(dialogs.messages.back().kind, DialogKind::Error);
}

TEST_F(WindowFixture, FailedBackupShowsInTheStatusLine) {
    const QString show = writeShow("gala.cue", 2);
    TTavrelForm& w = start();
    w.openShow(show);
    EXPECT_EQ(w.findChild<QStatusBar*>(), nullptr); // nothing to say yet
    ScopedImmutable frozen(dir.root());             // read-only media: no copy can be made
    if (!frozen.ok()) GTEST_SKIP() << "cannot make a folder immutable here";
    // One save alone would not be due yet: four in a row make no copy in the test above. Forcing
    // it makes the next dobackup() try, and fail.
    w.cueShow().forceBackup();
    w.cueShow().dobackup();
    // The status bar is looked up again because it did not exist before the failure.
    const auto* status = w.findChild<QStatusBar*>();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible() || !w.isVisible());
    EXPECT_TRUE(status->currentMessage().startsWith("Backup failed: Could not write "));
    // The system's own text for a write refused in an immutable folder closes the message.
    EXPECT_TRUE(status->currentMessage().endsWith(": Operation not permitted"))
        << qPrintable(status->currentMessage());
    EXPECT_TRUE(dialogs.messages.empty()); // no box stops the show
}

TEST_F(WindowFixture, EmptyCueFileAtExitIsDeleted) {
    const QString empty = dir.write("new.cue", {});
    // An earlier show is on record, so the empty entry found at the end must have been written by
    // the exit.
    IniFile(iniPath).writeString("CueFile", "Last", "/old/show.cue");
    TTavrelForm& w = start();
    w.openShow(empty);
    EXPECT_EQ(w.cueShow().rowCount(), 0);
    stop();
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_EQ(ini("Last", "CueFile"), "");
    // A show without cues leaves no backup behind either.
    EXPECT_TRUE(CueBackup::existingCopies(empty).isEmpty());
}

TEST_F(WindowFixture, AutoOpenAtFirstActivation) {
    const QString show = writeShow("auto.cue", 4);
    IniFile(iniPath).writeString("Settings", "AutoOpen", "1");
    IniFile(iniPath).writeString("CueFile", "Last", show);
    TTavrelForm& w = start();
    // Called directly, because the window is not shown here and gets no activation of its own.
    w.FormActivate();
    EXPECT_EQ(w.cueShow().rowCount(), 4);
    EXPECT_EQ(w.windowTitle(), "Tavrel Studio Reri - using auto.cue");
    // Opening the show does not end the first activation. The flag falls in Timer2Timer(), which
    // is why other tests wait for it before they measure.
    EXPECT_TRUE(w.firstActivation());
    w.Timer2Timer();
    EXPECT_FALSE(w.firstActivation());
    EXPECT_EQ(w.selRow(), 0);
}

// The ten cue types with their marks, checked on a grabbed picture of the list.
struct ListPicture : WindowFixture {
    struct Expect {
        std::optional<TColor> type; // nothing: the fixed-column colour
        StateMark mark;
        // The text expected in the mark column of a cue with a trigger key. Such a row has no
        // mark.
        QString label;
    };
    // Filled by SetUp() in the order of the cues, so the index is the row in the list.
    std::vector<Expect> expect;
    QString showPath;

    // The sound and .vob files are written before the show. The .mp4 files in the table do not
    // exist, and yet loading must raise no message about them.
    void SetUp() override {
        dir.write("a.wav", "RIFF");
        dir.write("x.vob", "x");
        using namespace TypeColours;
        // type, file, changes, expectation
        struct Row {
            const char* type;
            const char* file;
            std::function<void(CueRecord&)> edit;
            Expect e;
        };
        // Rows 0 to 9 carry the type of the same number. Rows 10 and 11 repeat types 0 and 2 with
        // colours of their own. Type 2 is orange with the file "0" in row 2 but blue with a.wav in
        // row 11, so the colour depends on the file as well as on the type.
        const std::vector<Row> rows = {
            {"0", "a.wav", [](CueRecord& r) { r.AutoPlay = "1"; }, {SkyBlue, StateMark::Gauto, ""}},
            {"1",
             "a.wav",
             [](CueRecord& r) { r.Advance = "2"; },
             {BackgroundBlue, StateMark::Image2, ""}},
            {"2", "0", {}, {IndependentWaitOrange, StateMark::Gdelay, ""}},
            {"3",
             "x.vob",
             [](CueRecord& r) {
                 // A cue waiting for a time shows the advance mark, and its type cell stays in the
                 // fixed-column colour until Setrowcolor() is called.
                 r.TimeTrigger = true;
                 r.TimeRefCue = 1;
             },
             {std::nullopt, StateMark::Gadvance, ""}},
            {"4",
             "v.mp4;0,10",
             [](CueRecord& r) { r.XFade = "1"; },
             {Purple, StateMark::Xfaderow, ""}},
            {"5",
             "s.mp4;0,10",
             [](CueRecord& r) { r.Advance = "11"; },
             {SlaveVideoViolet, StateMark::Gvload, ""}},
            {"6",
             "note 60",
             [](CueRecord& r) { r.TriggerKey = 5; },
             {MidiYellow, StateMark::None, "F5"}},
            {"7",
             "go 1",
             [](CueRecord& r) {
                 // Key 15 reads I3, where key 5 above reads F5. The crossfade set here would give
                 // a mark, as in row 4, but the key's label takes the cell.
                 r.TriggerKey = 15;
                 r.XFade = "1";
             },
             {LightingGold, StateMark::None, "I3"}},
            {"8",
             "n.mp4;0,10",
             [](CueRecord& r) {
                 // Autoplay alone gives the mark of row 0. Together with this action it becomes
                 // the delay mark.
                 r.Action = "5";
                 r.AutoPlay = "1";
             },
             {NetworkVideoPink, StateMark::Gdelay, ""}},
            {"9", "/osc 1", {}, {Aqua, StateMark::None, ""}},
            {"0",
             "a.wav",
             [](CueRecord& r) {
                 r.Advance = "5";
                 r.BgndColor = 0x00C0FF;
             },
             {SkyBlue, StateMark::Timed, ""}},
            {"2",
             "a.wav",
             [](CueRecord& r) { r.TextColor = 0x0000FF; },
             {Blue, StateMark::None, ""}},
        };
        showPath = writeShow("ten.cue", int(rows.size()), [&](int i, CueRecord& r) {
            r.CueType = rows[size_t(i)].type;
            r.File = rows[size_t(i)].file;
            // Some rows have no edit, and calling an empty std::function would throw.
            if (rows[size_t(i)].edit) rows[size_t(i)].edit(r);
        });
        for (const Row& r : rows)
            expect.push_back(r.e);
    }

    // The short wait lets pending repaints run. The fixed pixel format matches that of the
    // pictures built in checkPicture(), so the two can be compared directly.
    QImage grab() {
        QTest::qWait(1);
        return form->cueList()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static TColor at(const QImage& img, QPoint p) { return Colors::fromQColor(img.pixelColor(p)); }
    // The rectangle is used as it stands on the picture, since grab() takes the viewport and not
    // the whole list widget.
    QRect cell(int row, int col) const { return form->cueList()->cellRect(row, col); }

    // Rows, type colours and marks as the picture shows them; rowBack gives the
    // expected background of columns 2..4 per row.
    void checkPicture(const std::function<TColor(int)>& rowBack, const char* scheme) {
        const QImage img = grab();
        // Leaves one picture per scheme to look at. The checks below work on the image in memory.
        img.save(QString("/tmp/tavrel-list-%1.png").arg(scheme));
        // The number and type columns: the button face, dark gray in Black.
        const TColor face = std::string(scheme) == "black"
                                ? CueListColours::BlackFixed
                                : form->listColours().systemColours().face;
        for (int r = 0; r < int(expect.size()); ++r) {
            SCOPED_TRACE(std::string(scheme) + " row " + std::to_string(r));
            const Expect& e = expect[size_t(r)];
            // Colours are read at the middle of a cell. A text long enough to reach it would upset
            // the check, so the descriptions are kept short.
            EXPECT_EQ(at(img, cell(r, 1).center()), e.type.value_or(face));
            EXPECT_EQ(at(img, cell(r, 2).center()), rowBack(r));
            EXPECT_EQ(at(img, cell(r, 3).center()), rowBack(r));
            const QRect mark = cell(r, 4);
            if (e.mark == StateMark::None) {
                // With a label the middle of the cell may be covered by its text, so nothing is
                // read there.
                if (e.label.isEmpty()) {
                    EXPECT_EQ(at(img, mark.center()), rowBack(r));
                }
                continue;
            }
            // The picture, drawn centred over the row's colour.
            const QSize s = StateMarks::size(e.mark);
            // The expected picture is the mark painted over the row's own background, so its
            // transparent parts are compared too.
            QImage want(s, QImage::Format_RGB32);
            want.fill(Colors::toQColor(rowBack(r)));
            QPainter(&want).drawPixmap(0, 0, StateMarks::pixmap(e.mark));
            // Centred with whole numbers: a mark 19 wide in a cell 38 wide starts 9 pixels in.
            // Vertically the last pixel line of the cell is left out of the height. One pixel off
            // makes the exact comparison below fail.
            const QPoint origin(mark.x() + (mark.width() - s.width()) / 2,
                                mark.y() + (mark.height() - 1 - s.height()) / 2);
            EXPECT_EQ(img.copy(QRect(origin, s)), want) << StateMarks::name(e.mark).toStdString();
        }
    }
};

TEST_F(ListPicture, NumbersLabelsTypeColoursAndMarksInEveryScheme) {
    TTavrelForm& w = start();
    w.resize(1000, 720);
    w.show();
    w.openShow(showPath);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.titles().join(",").toStdString();
    ASSERT_EQ(w.cueShow().rowCount(), 12);
    QAbstractItemModel* model = w.cueList()->model();
    for (int r = 0; r < 12; ++r) {
        // The numbers shown count from 1, the rows from 0.
        EXPECT_EQ(model->index(r, 0).data().toString(), QString::number(r + 1));
        if (!expect[size_t(r)].label.isEmpty()) {
            EXPECT_EQ(model->index(r, 4).data().toString(), expect[size_t(r)].label);
        }
    }

    const SchemeColours sys = w.listColours().systemColours();
    // The returned function outlives this call, so it holds copies of both colours. Row 0 is the
    // selected one, and row 10 has a background of its own that replaces the scheme's.
    const auto back = [&](TColor scheme, TColor selected) {
        return [=](int r) { return r == 0 ? selected : r == 10 ? TColor(0x00C0FF) : scheme; };
    };
    EXPECT_EQ(w.selRow(), 0);
    checkPicture(back(sys.face, CueListColours::Cream), "light");
    w.setScheme(ColourScheme::Dark);
    // Row 0 is selected again after the change of scheme, because the picture is compared with row
    // 0 in the selection colour.
    w.selectRow(0);
    checkPicture(back(sys.shadow, CueListColours::Cream), "dark");
    w.setScheme(ColourScheme::Black);
    w.selectRow(0);
    // In Black the background set for row 10 is not used: every row but the selected one is black.
    checkPicture([](int r) { return r == 0 ? CueListColours::Gray : TColor(0); }, "black");

    // Black: black text is drawn cream; coloured text keeps its colour.
    const QImage img = grab();
    // Searches the first 60 pixels of the cell, where the text begins. One pixel of exactly this
    // colour is enough, as the edges of letters may be blended with the background.
    auto hasColour = [&](QRect c, TColor want) {
        for (int y = c.top(); y <= c.bottom(); ++y)
            for (int x = c.left(); x < c.left() + 60; ++x)
                if (at(img, {x, y}) == want) return true;
        return false;
    };
    EXPECT_TRUE(hasColour(cell(2, 2), CueListColours::Cream));
    EXPECT_TRUE(hasColour(cell(11, 2), 0x0000FF));

    // Restoring a type colour after playback: type 3 turns purple.
    w.Setrowcolor(3);
    EXPECT_EQ(at(grab(), cell(3, 1).center()), TypeColours::Purple);
}

TEST_F(ListPicture, TheatreHidesTheNumberAndWidensTheDescription) {
    TTavrelForm& w = start();
    w.resize(1000, 720);
    w.show();
    w.openShow(showPath);
    CueListView* list = w.cueList();
    // The width of the description in build mode depends on the window, so it is measured rather
    // than given as a number.
    const int build = list->columnWidth(2);
    EXPECT_EQ(list->columnWidth(0), 35);
    EXPECT_EQ(list->columnWidth(1), 12);
    EXPECT_EQ(list->columnWidth(3), 52);
    EXPECT_EQ(list->columnWidth(4), 38);
    w.runModeChosen(1);
    EXPECT_TRUE(list->isColumnHidden(0));
    // The description gains exactly the 35 pixels of the hidden number column, so the columns take
    // up the same room as before.
    EXPECT_EQ(list->columnWidth(2), build + 35);
    EXPECT_FALSE(w.findChild<QWidget*>("cueGroup")->isVisible());
    w.runModeChosen(0);
    EXPECT_EQ(list->columnWidth(2), build);
    // The four fixed columns take 35 + 12 + 52 + 38 = 137 pixels and 5 more stay free, so the
    // description gets the list's width less 142.
    EXPECT_EQ(list->width() - list->columnWidth(0) - 12 - build - 52 - 38, 5);

    // Build/Static shows the crossed-out marks.
    w.runModeChosen(3);
    // The same cues show the plain marks in the other modes: the automatic start in row 0 and the
    // delay in row 2.
    EXPECT_EQ(w.cueShow().listRows()[0].mark, StateMark::Nogauto);
    EXPECT_EQ(w.cueShow().listRows()[2].mark, StateMark::Nogdelay);
}

TEST_F(ListPicture, RangesWheelAndSelection) {
    // Replaces the show made by SetUp(), since a range over the limit needs more than twelve cues.
    showPath = writeShow("long.cue", 60);
    TTavrelForm& w = start();
    w.resize(1000, 720);
    w.show();
    w.openShow(showPath);
    CueListView* list = w.cueList();
    w.listClicked(2);
    w.listShiftPressed();
    // Rows 2 to 40 inclusive. The range is refused, but the clicked row is still selected and
    // becomes the start of the next range.
    w.listClicked(40); // 39 cues
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Selected Cue Limit");
    EXPECT_EQ(dialogs.messages[0].text,
              "There is a 24 cue limit on selected cues. Please select fewer.");
    EXPECT_FALSE(w.listColours().rangeShown());
    EXPECT_EQ(w.selRow(), 40);
    w.listShiftPressed();
    // From row 40 back to row 17 makes 40 - 17 + 1 = 24, exactly the limit. A range may therefore
    // run upwards as well.
    w.listClicked(17); // 24 cues
    EXPECT_TRUE(w.listColours().rangeShown());
    // Row 30 lies inside the range and is neither of its ends.
    EXPECT_EQ(at(grab(), cell(30, 2).center()), CueListColours::Silver);
    EXPECT_EQ(dialogs.messages.size(), 1u);

    // One row per wheel notch; the selection stays.
    list->setTopRow(0);
    // Qt counts 120 to a wheel notch, so -240 is two notches down and the top row goes from 0 to
    // 2.
    QWheelEvent down(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), {},
                     QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &down);
    EXPECT_EQ(list->topRow(), 2);
    // Three notches up from row 2 would pass the start of the list, so the top row stops at 0.
    QWheelEvent up(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), {},
                   QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &up);
    EXPECT_EQ(list->topRow(), 0);
    EXPECT_EQ(w.selRow(), 17);
}

TEST(StateMarks, NineDistinctPictures) {
    const StateMark marks[] = {StateMark::Gauto,    StateMark::Nogauto,  StateMark::Gdelay,
                               StateMark::Nogdelay, StateMark::Gadvance, StateMark::Gvload,
                               StateMark::Timed,    StateMark::Xfaderow, StateMark::Image2};
    std::vector<QImage> seen;
    for (StateMark m : marks) {
        const QImage img = StateMarks::pixmap(m).toImage();
        EXPECT_EQ(img.size(), m == StateMark::Xfaderow ? QSize(16, 16) : QSize(19, 19));
        // Each picture is compared with those before it, so every pair is checked once.
        for (const QImage& other : seen)
            EXPECT_NE(img, other) << StateMarks::name(m).toStdString();
        seen.push_back(img);
    }
    // No mark gives a null pixmap, not an empty picture of the usual size.
    EXPECT_TRUE(StateMarks::pixmap(StateMark::None).isNull());
}

// The program itself: SIGTERM closes it as "Exit" does.
TEST(Program, SigtermClosesWithSettingsWritten) {
    TestDir dir;
    const QString ini = dir.path("tavrel.ini");
    // Logging makes the program write LogFile.txt, which this test waits for.
    IniFile(ini).writeString("Settings", "Logging", "1");
    IniFile(ini).writeString("Settings", "SkinNum", "7");
    QProcess p;
    p.setWorkingDirectory(dir.root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    // Has to be in the settings before the program starts and reads them.
    ASSERT_TRUE(useFreeNetworkPorts(ini));
    // The time limit ends the program by itself if the test stops early and no signal is sent.
    p.start(TAVREL_BIN, {"--settings", ini, "--exit-after", "60"});
    ASSERT_TRUE(p.waitForStarted());
    // The log file shows that the program is up. A signal sent before its handler is in place
    // would simply kill the process.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(dir.path("LogFile.txt")); }))
        << p.readAllStandardError().toStdString() << " state " << int(p.state());
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    // A process killed by the signal would be reported as CrashExit, so a normal exit shows that
    // the program ended itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(IniFile(ini).readString("Settings", "SkinNum", ""), "7");
    // Nothing here sets RunMode, so finding the key proves that the settings were written on the
    // way out. SkinNum alone could be the value stored above.
    EXPECT_EQ(IniFile(ini).readString("Settings", "RunMode", "<none>"), "0");
}

TEST_F(WindowFixture, CheckForUpdateAnswersCleanly) {
    TTavrelForm& w = start();
    w.CheckForUpdateClick(); // no address set
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Tavrel Update");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("No update address is set"));

    struct Case {
        QByteArray file; // nothing: the file is missing
        const char* answer;
    };
    const Case cases[] = {
        {{}, "\rUpdate file not found!"},
        {"Version=999.0\nDownload=https://example.org/t", "Version 999.0 is available."},
        {"Version=0.0.1\n", "is up to date."},
        {"nonsense", "\rUpdate file not found!"}};
    for (const Case& c : cases) {
        dialogs.messages.clear();
        // The file of the case before must go, or the case of the missing file would read it.
        QFile::remove(dir.path("update.txt"));
        // Null means no file at all, so the test is for null and not for empty.
        if (!c.file.isNull()) dir.write("update.txt", c.file);
        // A local file address is used, so no network is needed.
        w.settings().UpdateURL = QUrl::fromLocalFile(dir.path("update.txt")).toString();
        w.CheckForUpdateClick();
        // The answer arrives through the event loop after the click has returned. 999.0 is offered
        // as newer, 0.0.1 is not, and a file without a version counts as not found.
        ASSERT_TRUE(waitFor([&] { return !dialogs.messages.empty(); })) << c.answer;
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.answer))
            << dialogs.messages[0].text.toStdString();
    }
}

TEST_F(WindowFixture, VideoPortChoicesWarnAndWrite) {
    IniFile file(iniPath);
    // Both calls work on the settings file alone, so no window is started.
    inifileupdate(file, "Com3");
    iniMainVideoPort(file, 5070);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].title, "Communications Change     ");
    EXPECT_EQ(dialogs.messages[0].text,
              "Changes to Slave Video communications will be effective at the next restart.");
    EXPECT_EQ(dialogs.messages[1].text,
              "Changes to Video communications will be effective at the next restart.");
    EXPECT_EQ(ini("SlavePort"), "Com3");
    // A network port for the video is stored as two keys: the kind of port, and the number 5070 on
    // its own.
    EXPECT_EQ(ini("VideoPort"), "NET");
    EXPECT_EQ(ini("NetPort"), "5070");
}

TEST_F(WindowFixture, ProgramArgumentOpensAtFirstActivation) {
    const QString show = writeShow("arg.cue", 3);
    // The stored last show names another file. The program argument must win over it.
    IniFile(iniPath).writeString("CueFile", "Last", dir.path("other.cue"));
    TTavrelForm& w = start();
    w.setStartupFile(show);
    // The first activation uses up this flag and opens nothing. The second one then opens the
    // show.
    w.editorReturning = true; // an activation after the editor does nothing
    w.FormActivate();
    EXPECT_EQ(w.cueShow().rowCount(), 0);
    w.FormActivate();
    EXPECT_EQ(w.cueShow().rowCount(), 3);
    EXPECT_EQ(w.windowTitle(), "Tavrel Studio Reri - using arg.cue");
    // Read while the window is still open: the last show is stored when it is opened and not just
    // at exit.
    EXPECT_EQ(ini("Last", "CueFile"), show);
    EXPECT_EQ(w.recentFiles().items().first(), show);
}

// A program argument that names no file is not added to the recent files.
TEST_F(WindowFixture, AProgramArgumentThatIsNoFileIsNotRecent) {
    TTavrelForm& w = start();
    const qsizetype before = w.recentFiles().items().size();
    w.setStartupFile(dir.path("no such show.cue"));
    EXPECT_EQ(w.recentFiles().items().size(), before);
}

TEST_F(WindowFixture, ListFontSetsColumnsAndRows) {
    // Two fields are left blank and the size is 15. The 1 at the end makes the font bold.
    IniFile(iniPath).writeString("Settings", "Font", "DejaVu Sans,,,15,1");
    TTavrelForm& w = start();
    CueListView* list = w.cueList();
    // Rounding halves up would give 71 here and 53 in the next line.
    EXPECT_EQ(list->columnWidth(3), 70); // 70.5, half to even
    EXPECT_EQ(list->columnWidth(4), 52); // 52.5
    EXPECT_EQ(list->rowHeightPx(), 33);
    EXPECT_TRUE(list->font().bold());
    stop();
    // The blank fields come back filled with defaults; name, size and style are unchanged.
    EXPECT_EQ(ini("Font"), "DejaVu Sans,1,-16777208,15,1");
}

// The loop indicator shares the title row of the time group with its "Time"
// caption: at any window width it stands right of the caption, inside the group.
TEST_F(WindowFixture, LoopIndicatorNeverCoversTheTimeCaption) {
    TTavrelForm& w = start();
    w.show();
    auto* group = w.findChild<QGroupBox*>("timeGroup");
    auto* loop = w.findChild<QLabel*>("loopIndicator");
    for (int width : {640, 1000, 1600}) {
        w.resize(width, 720);
        QTest::qWait(10);
        // Asks the style where it draws the title. The option is filled by hand with the group's
        // state, its title and the parts that are drawn, because the label's rectangle depends on
        // them.
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                           QStyle::SC_GroupBoxLabel, group);
        // The room the text needs, starting at the label's left edge. Its right edge is compared
        // below, so the height of 16 plays no part.
        const QRect text = QRect(loop->geometry().topLeft(),
                                 QSize(loop->fontMetrics().horizontalAdvance(loop->text()), 16));
        EXPECT_FALSE(title.intersects(loop->geometry())) << width;
        EXPECT_TRUE(group->rect().contains(loop->geometry())) << width;
        EXPECT_LE(text.right(), loop->geometry().right()) << width << " the text is cut";
    }
}

// Help > Manual where no browser or launcher opens it: the operator is told
// where the file is.
TEST_F(WindowFixture, ManualWithoutALauncherTellsWhereTheFileIs) {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path("nothing").toLocal8Bit()); // no launcher to be found
    TTavrelForm& w = start();
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == "Manual") a->trigger();
    // Restored before the first ASSERT, which could leave the test early and let the empty search
    // path reach the tests after it.
    qputenv("PATH", path);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Manual");
    const QString manual = QCoreApplication::applicationDirPath() + "/tavrel-manual.html";
    // The manual must lie beside the test program, since the message names a file that is really
    // there.
    ASSERT_TRUE(QFileInfo::exists(manual));
    EXPECT_TRUE(dialogs.messages[0].text.contains(manual))
        << dialogs.messages[0].text.toStdString();
}

// A closing program never waits for an operator: the open box is closed as if
// nobody chose, and later messages and file dialogs answer at once.
TEST(WidgetDialogsClosing, NothingWaitsOnceTheProgramCloses) {
    WidgetDialogs service;
    QTimer close, fallback; // local: neither outlives the test
    close.setSingleShot(true);
    QObject::connect(&close, &QTimer::timeout, [&] { service.closeAll(); });
    // Fires while the question below is open, inside the event loop that the box itself runs.
    close.start(100);
    // The fallback only keeps a broken run from hanging.
    bool waited = false;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
        // Rejecting the open box lets message() return, so a box that was not closed shows up as a
        // failed test and not as a hang.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                waited = true;
                d->reject();
            }
    });
    fallback.start(20000);
    // The box is open when closeAll() runs, and the question comes back as Cancel.
    EXPECT_EQ(service.message({"Question", "Go on?", DialogKind::Confirmation, Yes | No | Cancel}),
              Cancel);
    // After closeAll() a message that offers just Ok answers Ok, and the file dialog below gives
    // an empty name, as if it had been cancelled.
    EXPECT_EQ(service.message({"Later", "Not shown", DialogKind::Error, Ok}), Ok);
    EXPECT_EQ(service.openFileName("Open", "Cue Files (*.cue)|*.cue", "/"), "");
    EXPECT_FALSE(waited) << "a dialog waited for an operator";
}

// With the real dialog service, what needs no answer goes to the window's
// notice area: no dialog opens, the keyboard stays where it was, repeats are
// counted, newest first, and a click dismisses one.
TEST_F(WindowFixture, NoticesGoToTheNoticeAreaWithoutADialogOrTheKeyboard) {
    WidgetDialogs service;
    // Takes the place of the scripted dialogs for this test and must be undone at its end, because
    // service is a local variable.
    setDialogs(&service);
    TTavrelForm& w = start();
    service.setParent(&w);
    w.show();
    // A widget gets the keyboard focus only in the active window, so the window is made active
    // before the list asks for it.
    QApplication::setActiveWindow(&w);
    CueListView* cues = w.findChild<CueListView*>();
    ASSERT_TRUE(cues);
    cues->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == cues; }));
    QWidget* list = w.findChild<QWidget*>("noticeList");
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->isVisible()) << "no notices, no room taken";
    QWidget* focused = QApplication::focusWidget();
    // Thirty equal notices become one entry with a count of 30. The different one after them
    // stands above it, so the list has two rows.
    for (int i = 0; i < 30; ++i)
        ShowNotice("Check Net Video", "#1 Player reports: No file", DialogKind::Error);
    ShowNotice("Network Communications", "Tavrel Lighting is Connected.     ");
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(top) && top->isVisible()) << "a dialog opened";
    EXPECT_EQ(QApplication::focusWidget(), focused);
    auto* view = qobject_cast<QAbstractItemView*>(list);
    ASSERT_TRUE(view);
    EXPECT_TRUE(waitFor([&] { return list->isVisible() && view->model()->rowCount() == 2; }));
    ASSERT_EQ(w.notices().items().size(), 2u);
    // The spaces at the end of the notice are cut off.
    EXPECT_EQ(w.notices().items()[0].text, "Tavrel Lighting is Connected.");
    EXPECT_EQ(w.notices().items()[1].count, 30);
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);

    // Row 0 is the newest notice, so the click removes the connection message and leaves the
    // counted one.
    const QRect first = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(w.notices().items().size(), 1u);
    EXPECT_EQ(w.notices().items()[0].title, "Check Net Video");
    EXPECT_EQ(QApplication::focusWidget(), focused) << "a click takes no focus";
    // The window is closed while its dialog service still exists. The scripted dialogs are then
    // set again before service goes out of scope, so no pointer to it stays behind.
    stop();
    setDialogs(&dialogs);
}
