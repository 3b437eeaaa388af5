// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's power menu, its choice kept in the settings file, and
// the LightingOK button following a lighting program on a real socket.
#include "common/dialogs.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"

#include <QMenu>
#include <QMenuBar>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Polls every 20 ms. qWait runs the event loop in between, so socket and window events get handled
// while the test waits. The final done() counts a condition that came true during the last wait,
// so done may run again after it has succeeded and must bear repeating.
bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QTest::qWait(20);
    return done();
}

// Looks through nested menus too, as findChildren is recursive; null when no title matches
// exactly.
QMenu* powerMenu(TTavrelForm& form) {
    for (QMenu* m : form.menuBar()->findChildren<QMenu*>())
        if (m->title() == "Set Power Connection") return m;
    return nullptr;
}

// Searches the menu's own actions only, not those of submenus, and compares the whole text; null
// when there is no match.
QAction* item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

TEST(PowerWindow, TheMenuKeepsTheConnectionAndLightingOKFollowsTheClient) {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    const QString iniPath = dir.path("tavrel.ini");
    // The port is in lower case on purpose: the check on "Com 2" below passes only if case is
    // ignored.
    dir.write("tavrel.ini", "[Settings]\nComPort=com2\nLightPort=5085\nLogging=0\n");
    ASSERT_TRUE(useFreeNetworkPorts(iniPath));
    // Read after useFreeNetworkPorts, since the settings written above hold no LightListenPort;
    // the client below connects to this port.
    const int lightPort = IniFile(iniPath).readInteger("Settings", "LightListenPort", 0);
    {
        // Declared before the form that holds a pointer to it, so it is destroyed after the form.
        AppServices services(std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256),
                             dir.path("no-players"));
        TTavrelForm form(iniPath, &services);
        QMenu* menu = powerMenu(form);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(item(menu, "Com 2")->isChecked()) << "the setting is read upper-cased";
        EXPECT_FALSE(item(menu, "CM15A")->isEnabled());
        EXPECT_FALSE(item(menu, "Tascam")->isChecked());

        form.show();
        ASSERT_TRUE(waitUntil([&] { return !form.firstActivation(); }));
        QToolButton* ok = form.lightingButton();
        EXPECT_FALSE(ok->isVisible());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(lightPort));
        // The button and the notice are waited for separately, so the test doesn't depend on which
        // comes first.
        EXPECT_TRUE(waitUntil([&] { return ok->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return dialogs.notices.size() == 1; }));
        EXPECT_EQ(dialogs.notices[0].text, "Tavrel Lighting is Connected.     ");
        client.disconnectFromHost();
        EXPECT_TRUE(waitUntil([&] { return !ok->isVisible(); }));

        // USB replaces com2, while Tascam is a setting of its own: triggering it second must leave
        // ComPort at USB, as the file shows below.
        item(menu, "USB")->trigger();
        item(menu, "Tascam")->trigger();
        form.close();
    }
    // Read once the block has ended, with the form closed and destroyed.
    EXPECT_EQ(IniFile(iniPath).readString("Settings", "ComPort", ""), "USB");
    EXPECT_TRUE(IniFile(iniPath).readBool("Settings", "Tascam", false));
}

// A show with power cues that opens by itself at start-up while no
// connection is chosen: told once, as an error.
TEST(PowerWindow, PowerCuesWithoutAConnectionAtStartAreToldOnce) {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    const QString show = dir.path("power.cue");
    ASSERT_TRUE(writeTestShow(show, 2, [](int i, CueRecord& r) {
        r.File = "0";
        // Indexes start at 0, so of the two cues the second has the power cue.
        if (i == 1) r.Power = "13";
    }));
    const QString iniPath = dir.path("tavrel.ini");
    dir.write("tavrel.ini", "[Settings]\nComPort=NONE\nLogging=0\n");
    ASSERT_TRUE(useFreeNetworkPorts(iniPath));
    AppServices services(std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256),
                         dir.path("no-players"));
    TTavrelForm form(iniPath, &services);
    // Set before show(), because the first activation that follows is where the show gets loaded.
    form.setStartupFile(show);
    form.show();
    ASSERT_TRUE(waitUntil([&] { return !form.firstActivation(); }));
    ASSERT_TRUE(form.cueShow().showLoaded());
    form.FormActivate(); // a later activation sets nothing up again
    // Comparing the whole list is what proves "once": a second message of any title would make it
    // longer and fail.
    ASSERT_EQ(dialogs.titles(), QStringList{"Setup Omission"});
    EXPECT_EQ(dialogs.messages[0].text, "There are Power cues but no Connection selected!");
    EXPECT_EQ(dialogs.messages[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, Cancel);
    form.close();
}
