// SPDX-License-Identifier: GPL-3.0-or-later
// The relay controller and the DVD player through a real serial line: a
// socat pty pair with a fake device at the far end.
#include "common/dialogs.h"
#include "power/fakerelay.h"
#include "support/testapp.h"
#include "tavrel/control/powerconnection.h"
#include "tavrel/control/powerport.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh pty pair and its own dialog recorder. The connection under test opens the
// near end, while a FakeRelay on the far end logs what arrives, so the assertions rest on bytes
// that really crossed a serial line.
class RelayLine : public testing::Test {
protected:
    void SetUp() override {
        testApp();
        // A skip raised in SetUp also keeps the test body from running, so a machine without a pty
        // pair reports skipped tests, not failed ones.
        if (!pair.ok()) GTEST_SKIP() << "socat made no pty pair";
    }
    // The power connection "COM1" mapped onto the near end of the pair.
    std::unique_ptr<PowerConnection> connection(bool tascam = false) {
        // The resolver ignores the port name, so no COM1 has to exist. It captures the fixture, so
        // the connection must not outlive the test.
        auto c = std::make_unique<PowerConnection>([this](const QString&) { return pair.near(); },
                                                   nullptr);
        c->ComPort = QStringLiteral("COM1");
        c->Tascam = tascam;
        return c;
    }
    bool load(PowerConnection& c) {
        // setup takes the flag by reference and may change it, hence a named variable and not a
        // literal.
        bool powerCues = true;
        c.setup(powerCues);
        return c.port().isOpen();
    }

    PtyPair pair;
    ScopedScriptedDialogs dialogs;
};

TEST_F(RelayLine, EachSwitchingSendsItsRelayCommands) {
    struct Case {
        QString address;
        bool on;
        QStringList commands;
    };
    // Each digit of an address is its own relay. The last byte is the digit minus one, plus 8 for
    // on: 3 off gives 02, 3 on gives 0A, 8 on gives 0F. "A3" sends nothing although it holds a
    // digit.
    const Case cases[] = {
        {"3", true, {"cmd FE010A"}},
        {"3", false, {"cmd FE0102"}},
        {"8", true, {"cmd FE010F"}},
        {"1", false, {"cmd FE0100"}},
        {"12", false, {"cmd FE0100", "cmd FE0101"}},
        {"A3", true, {}}, // an X10 style address
        {"", true, {}},
    };
    FakeRelay relay(pair.far());
    ASSERT_TRUE(relay.ok());
    auto c = connection();
    ASSERT_TRUE(load(*c));
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_TRUE(relay.waitForCount("greet", 1));
    for (const Case& k : cases) {
        const int before = int(relay.events().size());
        c->DoPower(k.address, k.on);
        c->DoPower("5", true); // a marker after each case
        // Relay 5 on is 5 - 1 + 8 = 0C. Once it arrives, whatever the case sent has arrived before
        // it, which also gives the cases that send nothing a definite end to wait for. No case may
        // use 5 on itself, as the filter below drops that command.
        ASSERT_TRUE(relay.waitFor([&](const QStringList& e) {
            return e.mid(before).contains("cmd FE010C");
        })) << k.address.toStdString();
        QStringList got;
        for (const QString& e : relay.events().mid(before))
            if (e.startsWith("cmd") && e != "cmd FE010C") got << e;
        EXPECT_EQ(got, k.commands) << k.address.toStdString() << (k.on ? " on" : " off");
    }
    EXPECT_FALSE(relay.events().join(' ').contains("junk"));
}

// Each command waits for the controller's reply before the next one goes
// out, also when two cues switch at once.
TEST_F(RelayLine, CommandsNeverInterleaveAndWaitForTheReply) {
    FakeRelay relay(pair.far(), false, 60);
    ASSERT_TRUE(relay.ok());
    auto c = connection();
    ASSERT_TRUE(load(*c));
    ASSERT_TRUE(relay.waitForCount("reply", 1));
    c->DoPower("12", false);
    c->DoPower("34", true);
    // One reply answers the greeting and four answer the commands, two for "12" and two for "34".
    ASSERT_TRUE(relay.waitForCount("reply", 5));
    // Skips the greeting and its reply, the first two events.
    const QStringList e = relay.events().mid(2);
    EXPECT_EQ(e, (QStringList{"cmd FE0100", "reply", "cmd FE0101", "reply", "cmd FE010A", "reply",
                              "cmd FE010B", "reply"}));
    EXPECT_EQ(relay.bytes().mid(2).toHex().toUpper(), "FE0100FE0101FE010AFE010B");
}

// A controller that stays silent after the greeting's answer: each command
// still goes out whole, the next after the reply wait has run out.
TEST_F(RelayLine, ASilentControllerStillGetsEveryCommandInTurn) {
    FakeRelay relay(pair.far());
    ASSERT_TRUE(relay.ok());
    auto c = connection();
    ASSERT_TRUE(load(*c));
    // The greeting's reply must be logged before the events are counted, or it could land in the
    // slice that is compared exactly below.
    ASSERT_TRUE(relay.waitForCount("reply", 1));
    relay.setSilent(true);
    const int before = int(relay.events().size());
    c->DoPower("12", false);
    c->DoPower("3", true);
    ASSERT_TRUE(relay.waitForCount("cmd FE010A", 1));
    EXPECT_EQ(relay.events().mid(before), (QStringList{"cmd FE0100", "cmd FE0101", "cmd FE010A"}));
    c->port().drain();
    EXPECT_EQ(c->port().ReplyText(), "?");
}

TEST_F(RelayLine, AControllerThatDoesNotAnswerTheGreetingIsNotUsed) {
    FakeRelay relay(pair.far(), true);
    ASSERT_TRUE(relay.ok());
    auto c = connection();
    EXPECT_FALSE(load(*c));
    // An ASSERT, because the next lines index the first message and must not run on an empty list.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Unable to Connect");
    EXPECT_EQ(dialogs.messages[0].text, "Tramelle not found!");
    EXPECT_EQ(relay.bytes().toHex().toUpper(), "FD01");
    c->DoPower("3", true);
    c->port().drain();
    EXPECT_EQ(relay.bytes().toHex().toUpper(), "FD01") << "a closed port switches nothing";
}

TEST_F(RelayLine, APortThatCannotBeOpenedIsReported) {
    // The path does not exist, so opening fails before any device is involved.
    PowerConnection c([](const QString&) { return QStringLiteral("/nonexistent/ttyS9"); }, nullptr);
    c.ComPort = "COM3";
    bool powerCues = true;
    c.setup(powerCues);
    EXPECT_FALSE(c.port().isOpen());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Please check connection settings.");
    EXPECT_EQ(dialogs.messages[0].text, "Could not open the serial connection.");

    // The same object is set up again: the same failure now reads differently, and each setup adds
    // one message.
    c.Tascam = true;
    c.setup(powerCues);
    EXPECT_EQ(dialogs.titles().last(), "Unable to Connect");
    EXPECT_EQ(dialogs.messages.back().text, "Tascam not connected!");
    EXPECT_EQ(dialogs.messages.size(), 2u);
}

TEST_F(RelayLine, TheDvdPlayerGetsTheStopFrame) {
    EXPECT_EQ(PowerPort::dvdStopFrame(), QByteArray("\x02>STPc        98\x03"));
    // Built like the fake that leaves the greeting unanswered, yet here the port opens: a Tascam
    // line does not depend on that answer.
    FakeRelay dvd(pair.far(), true);
    ASSERT_TRUE(dvd.ok());
    auto c = connection(true);
    ASSERT_TRUE(load(*c));
    EXPECT_TRUE(dialogs.messages.empty());
    c->DoPower("3", true); // the line serves the DVD player
    c->stopDvd();
    // The frame ends in 03, so waiting for that byte means the whole frame is in.
    ASSERT_TRUE(dvd.waitFor([&](const QStringList&) { return dvd.bytes().endsWith('\x03'); }));
    // Comparing all bytes received also proves that neither a greeting nor a relay command for "3"
    // went out.
    EXPECT_EQ(dvd.bytes(), QByteArray("\x02>STPc        98\x03"));
}

// With no connection chosen, a show with power cues is told about once.
TEST(PowerCheck, PowerCuesWithoutAConnectionAreReportedOnce) {
    ScopedScriptedDialogs dialogs;
    PowerConnection c(nullptr, nullptr);
    // Starts as true, so the false expected below can only come from the callback.
    bool enabled = true;
    c.powerOptions = [&](bool on) { enabled = on; };
    bool powerCues = true;
    c.setup(powerCues);
    c.setup(powerCues);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Setup Omission");
    EXPECT_EQ(dialogs.messages[0].text, "There are Power cues but no Connection selected!");
    EXPECT_FALSE(powerCues);
    EXPECT_FALSE(enabled);

    bool none = false;
    c.setup(none);
    EXPECT_EQ(dialogs.messages.size(), 1u) << "a show without power cues is not told";
}

} // namespace
