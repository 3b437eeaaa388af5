// SPDX-License-Identifier: GPL-3.0-or-later
// The web remote of the window, offscreen: the menu entry and its codes, the
// state the page gets and the page's commands, which act as the operator's
// controls do and never open a box. Sound goes to a null card.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/app/windowweb.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/playback/playbackengine.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct WebWindow : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<TTavrelForm> form;
    QString ini = dir.path("tavrel.ini");
    int port = 0;

    WebWindow() {
        auto b = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
        backend = b.get();
        services = std::make_unique<AppServices>(std::move(b));
        QTcpServer probe;
        probe.listen(QHostAddress::Any, 0);
        port = probe.serverPort();
        IniFile(ini).writeInteger("Settings", "WebRemotePort", port);
    }
    ~WebWindow() override {
        if (form) form->close();
        form.reset();
        services.reset();
        QDir::setCurrent(savedCwd);
    }
    // Cues 1 and 2 play a tone; cue 3's file is missing.
    void open() {
        const QString tone = writeConstWav(dir, "tone.wav", 44100 * 4, 0.3f);
        const QString path = dir.path("show.cue");
        ASSERT_TRUE(writeTestShow(path, 3, [&](int i, CueRecord& r) {
            r.File = i < 2 ? tone : dir.path("gone.wav");
            r.Advance = "0";
        }));
        form = std::make_unique<TTavrelForm>(ini, services.get());
        form->show();
        form->openShow(path);
        QElapsedTimer t;
        t.start();
        while (form->firstActivation() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_FALSE(form->firstActivation());
        ASSERT_TRUE(form->webRemote());
        opened = dialogs.messages.size(); // the missing file, told at the load
    }
    size_t opened = 0;
    QAction* item() { return form->findChild<QAction*>("webRemoteItem"); }
    QString run(WebCommand::Kind kind, int row = -1) {
        WebCommand c;
        c.kind = kind;
        c.row = row;
        return form->webRemote()->execute(c, "10.0.0.5");
    }
};

} // namespace

TEST_F(WebWindow, SwitchedOnWithoutCodesItMakesThemStoresThemAndShowsThemInItsMenuEntry) {
    open();
    WebRemoteServer& server = form->webRemote()->server();
    ASSERT_TRUE(server.running());
    EXPECT_EQ(server.port(), port);
    IniFile settings(ini);
    const QString code = settings.readString("Settings", "WebRemoteCode", "");
    const QString view = settings.readString("Settings", "WebRemoteViewCode", "");
    EXPECT_TRUE(QRegularExpression("^\\d{6}$").match(code).hasMatch()) << code.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{6}$").match(view).hasMatch()) << view.toStdString();
    EXPECT_NE(code, view);
    EXPECT_EQ(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the codes are for the owner's eyes only";
    ASSERT_TRUE(item());
    EXPECT_TRUE(item()->isChecked());
    EXPECT_EQ(item()->text(),
              QString("Web Remote (port %1, code %2, view code %3)").arg(port).arg(code, view));

    item()->trigger(); // off
    EXPECT_FALSE(server.running());
    EXPECT_EQ(settings.readInteger("Settings", "WebRemotePort", -1), 0);
    EXPECT_EQ(item()->text(), "Web Remote");
    item()->trigger(); // on again, on the same port and with the same codes
    EXPECT_TRUE(server.running());
    EXPECT_EQ(settings.readInteger("Settings", "WebRemotePort", -1), port);
    EXPECT_EQ(settings.readString("Settings", "WebRemoteCode", ""), code);
    EXPECT_EQ(dialogs.messages.size(), opened);
}

TEST_F(WebWindow, ThePageSeesTheListAndItsCommandsActAsTheControlsWithoutABox) {
    IniFile(ini).writeInteger("Settings", "GoGuardMs", 1000);
    open();
    using K = WebCommand::Kind;
    WebState s = form->webRemote()->state();
    ASSERT_EQ(s.cues.size(), 3u);
    EXPECT_EQ(s.cues[0].description, "Q1");
    EXPECT_EQ(s.cues[0].role, "Normal");
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.next, 1);

    EXPECT_EQ(run(K::Next), "");
    EXPECT_EQ(form->selRow(), 1);
    EXPECT_EQ(run(K::Previous), "");
    EXPECT_EQ(run(K::Previous), "No such cue");
    EXPECT_EQ(run(K::Select, 7), "No such cue");
    EXPECT_EQ(form->selRow(), 0);

    EXPECT_EQ(run(K::Go), "");
    backend->device(0)->render(4410);
    form->playback()->RunTimerTimer();
    s = form->webRemote()->state();
    ASSERT_EQ(s.playing.size(), 1u);
    EXPECT_EQ(s.playingRows[0], 0);
    // GO protection holds the page's second GO.
    EXPECT_EQ(run(K::Go), "GO refused: too soon after the last GO (GO Protection)");
    EXPECT_EQ(form->playback()->playingCues().size(), 1u);
    // The GO's line in the show report, once the card has played its frame.
    QString report;
    QElapsedTimer t;
    t.start();
    while (!report.contains('\n') && t.elapsed() < 10000) {
        backend->device(0)->render(256);
        QTest::qWait(10);
        QFile f(QDir::current().filePath("ShowReport.txt"));
        if (f.open(QIODevice::ReadOnly)) report = QString::fromUtf8(f.readAll());
    }
    EXPECT_EQ(report.count("\tweb 10.0.0.5\t"), 1) << report.toStdString();

    EXPECT_EQ(run(K::StopAll), "");
    // A cue whose file is gone: what the window says reaches the page and
    // the notice area, never a box that waits.
    const size_t before = dialogs.notices.size();
    const QString said = run(K::Select, 2);
    EXPECT_TRUE(said.contains("Could not find")) << said.toStdString();
    EXPECT_EQ(dialogs.messages.size(), opened);
    EXPECT_GT(dialogs.notices.size(), before);
}
