// SPDX-License-Identifier: GPL-3.0-or-later
// The player's windows, offscreen, and the real program driven by the test host.
#include "common/dialogs.h"
#include "common/inifile.h"
#include "fakemedia.h"
#include "support/testdir.h"
#include "testhost.h"
#include "velmora/tformvelmora.h"
#include "velmora/tsettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Creates the one QApplication that the tests share, on the first call only, since Qt allows a
// single application object per process. The arguments are static because QApplication keeps
// referring to argc and argv for as long as it lives.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "velmora_gui_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Each test gets its own settings directory, bus directory, scripted dialogs and fake media. The
// window from open() is a local of the test body, so it is destroyed before the media object it
// points to.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        // Must be set before open() builds a window, so that a player looks for its host in this
        // test's own directory. A test that starts no host there can then count on "Tavrel NOT
        // found!".
        qputenv("TAVREL_BUS_DIR", busDir.root().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("TAVREL_BUS_DIR"); }
    std::unique_ptr<TFormVelmora> open(const QByteArray& settings = QByteArray()) {
        // With no settings the file is not written at all, which is the case the first test needs.
        // The text goes in after the "[Settings]" header, so it may end with further sections of
        // its own, such as "[SerialPorts]".
        if (!settings.isEmpty()) dir.write("velmora.ini", "[Settings]\n" + settings);
        return std::make_unique<TFormVelmora>(dir.path("velmora.ini"), &media);
    }
    TestDir dir, busDir;
    ScopedScriptedDialogs dialogs;
    FakeMedia media;
};

} // namespace

TEST_F(GuiTest, WithoutASettingsFileTheDefaultWindowOpens) {
    auto w = open();
    EXPECT_EQ(w->objectName(), "TFormVelmora");
    EXPECT_EQ(w->windowTitle(), "Tavrel Video");
    EXPECT_EQ(w->geometry(), QRect(235, 117, 480, 370));
    EXPECT_EQ(w->toolBarArea(w->toolBar()), Qt::BottomToolBarArea);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Tavrel NOT found!");
    EXPECT_FALSE(w->action("Connect to Network")->isEnabled()); // "Windows" transport
    EXPECT_FALSE(w->action("Test Video Camera")->isEnabled());  // no camera
    // value(0) gives an empty string when no such call was made, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(media.calls.filter("AspectRatioChange").value(0), "AspectRatioChange 0");
    // The bus name ends with the window's title, its space written as %20.
    EXPECT_TRUE(w->player().bus().name().endsWith("TFormVelmora.Tavrel%20Video"));
}

// The transport is given in lower case here and still selects the network, as the enabled connect
// action shows.
TEST_F(GuiTest, SettingsCaptionBoundsAndTransport) {
    auto w = open("Name=Slave Video\nLeft=20\nTop=30\nWidth=640\nHeight=400\nComPort=net\n"
                  "NetPort=1\nBrightAdjust=-25\n");
    EXPECT_EQ(w->windowTitle(), "Slave Video");
    EXPECT_EQ(w->geometry(), QRect(20, 30, 640, 400));
    EXPECT_TRUE(w->action("Connect to Network")->isEnabled());
    EXPECT_EQ(w->brightBar()->value(), -25);
    EXPECT_TRUE(dialogs.messages.empty()); // no host looked for on the network
}

TEST_F(GuiTest, SettingsWindowShowsTheSettingsAndSaves) {
    auto w = open("ComPort=COM3\nNetRemote=1\nWhich=2\nBrightAdjust=-5\nTimerInterval=40\n"
                  "4by3=1\n[SerialPorts]\nCOM3=/nonexistent\n");
    TSettings& s = w->settingsWindow();
    EXPECT_EQ(s.windowTitle(), "Settings");
    s.show();
    EXPECT_EQ(s.transport->currentText(), "Com3");
    // The list shows numbers from one while the setting counts from zero, so Which=2 appears as
    // "3".
    EXPECT_EQ(s.which->currentText(), "3");
    EXPECT_FALSE(s.which->isHidden());
    // The setting counts tenths: BrightAdjust=-5 is shown as -0.5, and the 0.3 entered below is
    // saved as 3.
    EXPECT_EQ(s.darkness->text(), "-0.5");
    EXPECT_EQ(s.interval->text(), "40");
    EXPECT_TRUE(s.sizeButtons[2]->isChecked());
    EXPECT_EQ(s.audio->count(), 2);

    s.remote->click(); // at once: off, and the "#" list goes
    EXPECT_FALSE(w->player().settings().NetRemote);
    EXPECT_TRUE(s.which->isHidden());
    s.sizeButtons[1]->click(); // at once
    EXPECT_EQ(w->player().settings().pictureSize(), PictureSize::Stretch);

    s.transport->setCurrentIndex(1);
    s.darkness->setText("0.2");
    // The arrow button is found through its Qt properties. One click adds a tenth, taking 0.2 to
    // 0.3.
    for (QAbstractButton* b : s.findChildren<QAbstractButton*>())
        if (b->inherits("QToolButton") && b->property("arrowType").toInt() == Qt::UpArrow)
            b->click();
    EXPECT_EQ(s.darkness->text(), "0.3");
    s.port->setText("1");
    s.save();
    EXPECT_FALSE(s.isVisible());
    // Read from disk after save(), so the checks see what was written and not the player's memory.
    const IniFile ini(dir.path("velmora.ini"));
    EXPECT_EQ(ini.readString("Settings", "Brightadjust", "?"), "3");
    EXPECT_EQ(ini.readString("Settings", "ComPort", "?"), "NET");
    EXPECT_EQ(ini.readString("Settings", "NetRemote", "?"), "0");
    EXPECT_EQ(ini.readString("Settings", "Stretch", "?"), "1");
    EXPECT_EQ(w->brightBar()->value(), 3);
}

TEST_F(GuiTest, WindowCommandsAndClosing) {
    auto w = open("NetRemote=1\n");
    w->show();
    VelmoraPlayer& p = w->player();
    p.ExecCommand("hide");
    EXPECT_TRUE(w->toolBar()->isHidden());
    EXPECT_TRUE(w->statusBar()->isHidden());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    p.ExecCommand("restore");
    EXPECT_FALSE(w->toolBar()->isHidden());
    EXPECT_EQ(w->geometry(), QRect(10, 10, 483, 370));
    p.ExecCommand("close");
    // The close is waited for, as the window need not be gone when the command returns.
    EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }));
    // The window is destroyed before the file and the calls are checked, so the single "Shutdown"
    // covers both closing and destruction. Left is 10 because "restore" moved the window there.
    w.reset();
    const IniFile ini(dir.path("velmora.ini"));
    EXPECT_EQ(ini.readString("Settings", "Left", "?"), "10");
    EXPECT_EQ(ini.readString("Settings", "Brightadjust", "?"), "0");
    EXPECT_EQ(media.calls.filter("Shutdown").size(), 1);
}

TEST_F(GuiTest, LocalStopForgetsTheFileAndPlayThenAsks) {
    auto w = open("NetRemote=1\n");
    VelmoraPlayer& p = w->player();
    // Set directly, so Stop has a name to forget without any file being opened.
    p.state().CurrentFile = "/tmp/a.mp4";
    w->action("Stop")->trigger();
    EXPECT_TRUE(p.state().CurrentFile.isEmpty());
    w->action("Play")->trigger(); // asks for a file; cancelled
    EXPECT_TRUE(p.state().CurrentFile.isEmpty());
    EXPECT_EQ(media.calls.filter("OpenMenu").size(), 0);
}

TEST(VelmoraProgram, AnswersTheTestHostOverTcpAndCloses) {
    EnsureApp();
    TestDir dir;
    TestHost host;
    ASSERT_TRUE(host.listenTcp());
    // A portable install: the program with its settings file beside it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN), dir.path("velmora")));
    // The copy must be executable by its owner or QProcess could not start it.
    QFile::setPermissions(dir.path("velmora"), QFile::ReadOwner | QFile::ExeOwner);
    // The player connects to NetPort plus Which, so one is taken off here: with the host on 40001,
    // NetPort is 40000 and Which=1 leads back to 40001.
    dir.write("velmora.ini", QStringLiteral("[Settings]\nComPort=NET\nNetRemote=1\nWhich=1\n"
                                            "AutoConnect=1\nNetAddr=localhost\nNetPort=%1\n")
                                 .arg(host.tcpPort() - 1)
                                 .toUtf8());
    QProcess velmora;
    velmora.setWorkingDirectory(dir.root());
    // Starts from the test's own environment, so the program keeps what it needs to run and gains
    // only the two values below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TAVREL_BUS_DIR", dir.root());
    velmora.setProcessEnvironment(env);
    velmora.start(dir.path("velmora"), {});
    ASSERT_TRUE(velmora.waitForStarted(10000));
    ASSERT_TRUE(host.waitForClient(20000));
    host.sendLine("which");
    EXPECT_EQ(host.nextLine(), QByteArray("which1"));
    // Two commands in one line, parted by the 0x1E byte. The first reply to come back is the one
    // for "play", so "bright50" is carried out without an answer.
    host.sendLine("bright50\x1Eplay");
    EXPECT_EQ(host.nextLine(), QByteArray("errorPlay command without an Open file."));
    host.sendLine("close");
    EXPECT_TRUE(WaitFor([&] { return velmora.state() == QProcess::NotRunning; }, 20000));
    // Reached with a running program only when the wait above has failed; killing it keeps a hung
    // player from outliving the test.
    if (velmora.state() != QProcess::NotRunning) velmora.kill();
    velmora.waitForFinished(5000);
    EXPECT_EQ(velmora.exitCode(), 0);
}
