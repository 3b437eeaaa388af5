// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/dialogs.h"
#include "fakemedia.h"
#include "support/testdir.h"
#include "testhost.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// A player core on a fake media layer, with its settings file and its own
// local bus folder, and the test host beside it.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        qputenv("TAVREL_BUS_DIR", busDir.root().toLocal8Bit());
    }
    void TearDown() override {
        player.reset();
        qunsetenv("TAVREL_BUS_DIR");
    }

    // Writes the settings (key=value lines of section Settings) and starts a player.
    VelmoraPlayer& make(const QStringList& settings, const QString& extra = QString()) {
        dir.write("velmora.ini", ("[Settings]\n" + settings.join('\n') + '\n' + extra).toUtf8());
        player = std::make_unique<VelmoraPlayer>(dir.path("velmora.ini"), &media, &window);
        player->timings = {50, 200, 100};
        player->ownAddress = [] { return QStringLiteral("127.0.0.1"); };
        player->start();
        return *player;
    }

    // A network player connected to the test host; portOffset is the
    // player's number when "Remote from Tavrel" is on.
    VelmoraPlayer& makeConnected(QStringList settings = {}, int portOffset = 0) {
        EXPECT_TRUE(host.listenTcp());
        settings << "ComPort=NET" << QStringLiteral("NetPort=%1").arg(host.tcpPort() - portOffset)
                 << "AutoConnect=1";
        VelmoraPlayer& p = make(settings);
        EXPECT_TRUE(host.waitForClient());
        EXPECT_TRUE(WaitFor([&] { return p.state().HostConnected; }));
        return p;
    }

    // Sends a command line and returns the next reply line, if any comes.
    std::optional<QByteArray> ask(const QByteArray& line, int limitMs = 3000) {
        host.sendLine(line);
        return host.nextLine(limitMs);
    }

    TestDir dir;
    TestDir busDir;
    ScopedScriptedDialogs dialogs;
    FakeMedia media;
    FakeWindow window;
    TestHost host;
    std::unique_ptr<VelmoraPlayer> player;
};
