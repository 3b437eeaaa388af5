// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor's lamps follow the network players over real sockets: a
// velmora that connects as player 2 lights lamp 2, and lamp 2 turns red when
// that program is killed.
#include "common/dialogs.h"
#include "support/freeports.h"
#include "support/testdir.h"
#include "support/velmoraprocess.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/editor/tcuefileform.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Polls every 20 ms through qWait, so that the form's events are handled in this thread between
// checks. The condition is evaluated once more at the end, so one that comes true just at the
// limit still counts.
bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QTest::qWait(20);
    return done();
}

// The colour is read as the label's style sheet text. A missing label gives an empty string, which
// contains neither "lime" nor "red", so the waits for a colour fail.
QString lampColour(const Tcuefileform& editor, int n) {
    const auto* lamp = editor.findChild<QLabel*>("netLamp" + QString::number(n));
    return lamp ? lamp->styleSheet() : QString();
}

} // namespace

TEST(NetLamps, TheEditorsLampFollowsItsNetworkPlayer) {
    TestDir dir;
    ScopedScriptedDialogs dialogs; // the disconnect box is answered
    const QString iniPath = dir.path("tavrel.ini");
    dir.write("tavrel.ini", "[Settings]\nVideoPort=NET\nLogging=0\n");
    ASSERT_TRUE(useFreeNetworkPorts(iniPath));
    // Read after the ports are chosen, so that the player gets the number that stands in the
    // form's settings file.
    const int netVideo = IniFile(iniPath).readInteger("Settings", "NetVideo", 0);

    AppServices services(std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256),
                         dir.path("no-players"));
    TTavrelForm form(iniPath, &services);
    auto* editor = new Tcuefileform(&form);
    form.show();
    ASSERT_TRUE(waitUntil([&] { return !form.firstActivation(); }));

    // Player indexes count from 0 and lamps from 1: index 1 belongs to lamp 2.
    Velmora player(dir, "net2", NetworkPlayer(netVideo, 1));
    EXPECT_TRUE(waitUntil([&] { return lampColour(*editor, 2).contains("lime"); }))
        << lampColour(*editor, 2).toStdString();
    EXPECT_FALSE(lampColour(*editor, 1).contains("lime")) << "player 1 never came";

    player.kill();
    EXPECT_TRUE(waitUntil([&] { return lampColour(*editor, 2).contains("red"); }))
        << lampColour(*editor, 2).toStdString();
    form.close();
}
