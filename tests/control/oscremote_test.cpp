// SPDX-License-Identifier: GPL-3.0-or-later
// OSC remote control: packets decoded and matched, the argument texts, each
// command, the cue bundle, and datagrams on a real socket.
#include "recordingtarget.h"
#include "support/loginto.h"
#include "support/testapp.h"
#include "support/testdir.h"
#include "tavrel/control/midiremote.h"
#include "tavrel/control/oscremote.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <lo/lo_lowlevel.h>

namespace {

// Each letter of types takes one further argument, except T, which has no data. The arguments must
// match the letters in number and type, as the compiler cannot check them.
QByteArray message(const char* path, const char* types, ...) {
    lo_message m = lo_message_new();
    va_list ap;
    va_start(ap, types);
    for (const char* t = types; *t; ++t) {
        if (*t == 's') lo_message_add_string(m, va_arg(ap, const char*));
        if (*t == 'i') lo_message_add_int32(m, va_arg(ap, int));
        // A float passed through "..." arrives as a double, so it must be fetched as one and
        // narrowed afterwards.
        if (*t == 'f') lo_message_add_float(m, float(va_arg(ap, double)));
        if (*t == 'T') lo_message_add_true(m);
    }
    va_end(ap);
    size_t size = 0;
    void* bytes = lo_message_serialise(m, path, nullptr, &size);
    QByteArray out(static_cast<const char*>(bytes), qsizetype(size));
    // liblo allocated the buffer with malloc because none was passed in; by now the QByteArray has
    // its own copy.
    free(bytes);
    lo_message_free(m);
    return out;
}

struct OscTest : ::testing::Test {
    RecordingTarget show;
    OscRemote osc{show};
    QStringList errors;
    void SetUp() override {
        osc.onError = [this](const QString& e) { errors << e; };
    }
    // Calls and selection start afresh for each command, so "play" means row 0 unless the command
    // moves it. The errors are left alone, and a test that counts them must clear them itself.
    QStringList run(const QString& command) {
        show.calls.clear();
        show.selected = 0;
        osc.ProcessMsg(command);
        return show.calls;
    }
};

} // namespace

TEST_F(OscTest, EachCommandActsAndAnythingElseIsAnError) {
    // Only key 3 is given a row, which lets the table tell a key with a cue from F4, which has
    // none and is not an error.
    show.triggerKeyRow[3] = 6;
    // A command is known by its beginning, in either case, so "STOP now" stops. Without a usable
    // number the two cue commands part ways: "play x" and "play 0" play the selected row, while
    // "goto" and "goto 0" are errors.
    const struct {
        const char* command;
        QStringList calls;
        bool error;
    } cases[] = {
        {"stop", {"stop all"}, false},
        {"STOP now", {"stop all"}, false},
        {"play", {"Play 0"}, false},
        {"play 0", {"Play 0"}, false},
        {"play 4", {"select 3", "Play 3"}, false},
        {"play x", {"Play 0"}, false},
        {"play 11", {}, true}, // beyond the list
        {"goto 5", {"select 4"}, false},
        {"goto", {}, true},
        {"goto 0", {}, true},
        {"pause", {"pause"}, false},
        {"resume", {"resume"}, false},
        {"fade", {"fade all"}, false},
        {"fade7", {"fade all"}, false}, // "fade" is tested before the trigger keys
        {"f3", {"key 3"}, false},
        {"F4", {}, false}, // no cue on that key: nothing
        {"fx", {}, true},
        {"hello", {}, true},
        {"3", {}, true},
    };
    for (const auto& c : cases) {
        errors.clear();
        EXPECT_EQ(run(c.command), c.calls) << c.command;
        EXPECT_EQ(errors.size(), c.error ? 1 : 0) << c.command;
        // The flag must be set again after errors as well as after commands that acted.
        EXPECT_TRUE(osc.OscDone) << c.command;
    }
    errors.clear();
    run("Hello");
    EXPECT_EQ(errors, QStringList({"OSC message \"Hello\"\n\rcould not be recognized."}));
    run("");
    EXPECT_TRUE(osc.OscDone) << "an empty command does nothing and holds nothing";
}

TEST_F(OscTest, ARefusedPlayNeitherSelectsNorPlaysAndIsNoError) {
    show.refuseGo = true;
    // The target is asked before anything is selected; otherwise a refused play would still have
    // moved the operator's selection. Moving with "goto" is not subject to the protection, as the
    // last check shows.
    EXPECT_EQ(run("play 4"), QStringList{"refused OSC play"});
    EXPECT_EQ(show.selected, 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(run("goto 5"), QStringList{"select 4"});
}

TEST_F(OscTest, ArgumentsBecomeCommandsInOrderAndOtherAddressesAreIgnored) {
    osc.received(message("/tavrel", "ss", "goto 5", "play"));
    // The second argument plays row 4 because the first has selected it, which shows that the
    // arguments run one after the other.
    EXPECT_EQ(show.calls, QStringList({"select 4", "Play 4"}));
    show.calls.clear();
    osc.received(message("/other", "s", "play"));
    osc.received(message("/tavrel", ""));
    EXPECT_TRUE(show.calls.isEmpty());
    // Numbers arrive as digits: not commands.
    osc.received(message("/tavrel", "if", 3, 2.5));
    // Each number is tried as a command of its own, so one message with two numbers gives two
    // errors.
    EXPECT_EQ(errors.size(), 2);
    // Only the integer's text is checked, since the text of 2.5 depends on the decimal point of
    // the system's language.
    EXPECT_TRUE(errors[0].contains("\"3\"")) << errors[0].toStdString();
}

TEST(OscPacket, MatchingMessagesInBundlesAndArgumentTexts) {
    // A bundle whose second message is for us.
    lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message a = lo_message_new(), m = lo_message_new();
    lo_message_add_string(a, "no");
    lo_message_add_string(m, "yes");
    lo_message_add_int32(m, -7);
    lo_message_add_float(m, 2.5f);
    lo_message_add_true(m);
    // The bundle refers to the messages from here on, and the recursive free below releases them
    // with it.
    lo_bundle_add_message(b, "/mixer", a);
    lo_bundle_add_message(b, "/tavrel", m);
    size_t size = 0;
    void* bytes = lo_bundle_serialise(b, nullptr, &size);
    const QByteArray packet(static_cast<const char*>(bytes), qsizetype(size));
    free(bytes);
    lo_bundle_free_recursive(b);

    // The message to "/mixer" comes first in the bundle and must be passed over, not end the
    // search.
    const auto found = firstMatchingMessage(packet, "/tavrel");
    ASSERT_TRUE(found);
    // Floats are turned into text with the system's own decimal point, so the expected value is
    // built the same way: "2.5" or "2,5".
    const QString half = QString("2") + QLocale::system().decimalPoint() + "5";
    // A type without a text form keeps its place in the list, so the arguments after such a one
    // would not move up.
    EXPECT_EQ(found->args, QStringList({"yes", "-7", half, "UNKNOWN_TYPETAG"}));
    EXPECT_TRUE(firstMatchingMessage(packet, "/mix*"));
    EXPECT_FALSE(firstMatchingMessage(packet, "/light"));

    // Nothing that does not decode gets through.
    const QByteArray junk[] = {QByteArray(), QByteArray("\0\0\0\0", 4), QByteArray(64, '\xff'),
                               QByteArray("#bundle\0\0\0\0\0\0\0\0\0\x7f\xff\xff\xff", 20),
                               QByteArray("/tavrel\0,s\0\0", 12)};
    // Among these, one bundle states an element size far beyond its own end, and the last message
    // asks for a string but stops right after the type tag. Reading on in either case would leave
    // the buffer.
    for (const QByteArray& j : junk)
        EXPECT_FALSE(firstMatchingMessage(j, "/tavrel")) << j.toHex().toStdString();
}

TEST(OscPacket, ACueIsOneBundleOfOneMessageWithOneString) {
    // The blank inside the command does not split it; the whole text travels as one string.
    const QByteArray b = oscCueBundle("/mixer", "scene 4");
    ASSERT_TRUE(b.startsWith(QByteArray("#bundle", 8)));
    const auto m = firstMatchingMessage(b, "/mixer");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->address, "/mixer");
    EXPECT_EQ(m->args, QStringList({"scene 4"}));
    // An empty text still sends an argument, an empty string, instead of a message with none.
    EXPECT_EQ(firstMatchingMessage(oscCueBundle("/mixer", ""), "/mixer")->args, QStringList({""}));
}

// A real socket: commands, garbage and a datagram too large for the buffer.
TEST(OscSocket, GarbageAndOversizedDatagramsChangeNothing) {
    testApp();
    RecordingTarget show;
    OscRemote osc(show);
    int activity = 0;
    // This counts datagrams heard, not commands carried out, so it also tells when garbage has
    // arrived.
    osc.onActivity = [&] { ++activity; };
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const int port = probe.localPort();
    probe.close();
    OscRemote::Config c;
    c.listenPort = port;
    ASSERT_TRUE(osc.start(c));
    QUdpSocket peer;
    const auto send = [&](const QByteArray& d) {
        peer.writeDatagram(d, QHostAddress::LocalHost, quint16(port));
    };
    QByteArray big = message("/tavrel", "s", "stop");
    // The start is a complete "stop" message, and zeros fill it up to 65000 bytes. If the part
    // that fits were decoded anyway, "stop all" would appear among the calls.
    big.append(QByteArray(65000 - big.size(), '\0'));
    send(big);
    send(QByteArray(100, '\x01'));
    // The type tag promises a string, but after its zero byte the filling ends in 9 instead of
    // zero.
    send(QByteArray("/tavrel\0,s\0\0\0\0\0\x09", 16));
    // The valid message goes last: once its effect shows, the three before it have been dealt
    // with, and the checks below cover them too.
    send(message("/tavrel", "s", "goto 2"));
    QElapsedTimer t;
    t.start();
    while (show.calls.isEmpty() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(show.calls, QStringList({"select 1"}));
    EXPECT_EQ(activity, 4);
}

// Only the hosts of AllowedHosts are heard; a flood from elsewhere is dropped
// unread (no "OSC" label either) and leaves one line in the log.
TEST(OscSocket, MessagesFromHostsNotAllowedAreDroppedAndLoggedOnce) {
    testApp();
    TestDir dir;
    // The log goes to the test's own directory, so that the count at the end sees only lines
    // written by this test.
    LogInto log(dir);
    RecordingTarget show;
    OscRemote osc(show);
    int activity = 0;
    osc.onActivity = [&] { ++activity; };
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const int port = probe.localPort();
    probe.close();
    OscRemote::Config c;
    c.listenPort = port;
    c.allowedHosts = HostFilter("127.0.0.1");
    ASSERT_TRUE(osc.start(c));
    QUdpSocket stranger, allowed;
    // The stranger needs an address that is still on this machine but not the allowed one; on
    // Linux the whole 127 block is loopback.
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
    ASSERT_TRUE(allowed.bind(QHostAddress("127.0.0.1"), 0));
    QByteArray big = message("/tavrel", "s", "stop");
    big.append(QByteArray(65000 - big.size(), '\0'));
    stranger.writeDatagram(big, QHostAddress::LocalHost, quint16(port));
    // With the large one before them, 51 datagrams come from the stranger. "goto 2" would give
    // "select 1", so a message let through by mistake is easy to tell from the allowed "goto 3".
    for (int i = 0; i < 50; ++i)
        stranger.writeDatagram(message("/tavrel", "s", "goto 2"), QHostAddress::LocalHost,
                               quint16(port));
    allowed.writeDatagram(message("/tavrel", "s", "goto 3"), QHostAddress::LocalHost,
                          quint16(port));
    QElapsedTimer t;
    t.start();
    while (show.calls.isEmpty() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(show.calls, QStringList({"select 2"}));
    // Only the allowed message counts as activity, although 52 were sent.
    EXPECT_EQ(activity, 1);
    EXPECT_EQ(log.text().count("OSC: dropped a message from 127.0.0.2: not in AllowedHosts"), 1)
        << log.text().toStdString();
}

// An empty argument is a command that does nothing: nothing waits behind it
// (the next datagram once waited five seconds).
TEST(OscRemoteTest, EmptyArgumentsDoNotHoldTheCommandsAfterThem) {
    // Counting the waits, and not measuring time, keeps the test quick and independent of the
    // machine's speed.
    struct Counting : RecordingTarget {
        int waits = 0;
        void wait(int) override { ++waits; }
    } show;
    OscRemote osc(show);
    // The empty strings stand before and after a real command, and a second message follows, so
    // neither the next argument nor the next datagram may be held up.
    osc.received(message("/tavrel", "sss", "", "stop", ""));
    osc.received(message("/tavrel", "s", ""));
    EXPECT_EQ(show.calls.count("stop all"), 1);
    EXPECT_EQ(show.waits, 0);
}

// Preparing a cue may wait, and a command that arrives meanwhile may select
// another one: a remote GO fires the cue it named, or nothing.
TEST(RemoteGo, FiresTheCueItNamedOrNothing) {
    struct Moving : RecordingTarget {
        int moveTo = -1; // where a command inside the wait moves the selection
        void selectRow(int row) override {
            RecordingTarget::selectRow(row);
            // The exchange sets moveTo back to -1 before the second selection, so the move happens
            // once. Calling the base class directly keeps this override from being entered again.
            if (moveTo >= 0) RecordingTarget::selectRow(std::exchange(moveTo, -1));
        }
    } show;
    // The list must reach beyond cue 15, or the command would fail for lack of a cue and prove
    // nothing about the moved selection.
    show.rows = 20;
    OscRemote osc(show);
    show.moveTo = 1;
    osc.ProcessMsg("play 15");
    // The command selected row 14, the selection then went to row 1, and no play follows: neither
    // the cue that was named nor the one now selected is fired.
    EXPECT_EQ(show.calls, QStringList({"select 14", "select 1"})) << "cue 15 or nothing";
    show.calls.clear();
    // The move has been used up, so this play finds its own row still selected and goes through.
    // That shows the check does not block ordinary commands.
    osc.ProcessMsg("play 4");
    EXPECT_EQ(show.calls, QStringList({"select 3", "Play 3"}));

    MemoryMidiPorts ports;
    ports.inputNames = {"Desk"};
    MidiRemote midi(ports, show);
    midi.setPorts("Desk", "None");
    midi.OpenDevs();
    show.calls.clear();
    show.moveTo = 1;
    // The note number names the cue, so note 15 stands for row 14, the same row as "play 15"
    // above.
    ports.receive({0x90, 15, 100});
    // The message received is only queued; the selection and any play take place when the pending
    // commands are run.
    midi.runPending();
    EXPECT_EQ(show.calls, QStringList({"select 14", "select 1"}));
    show.calls.clear();
    // The same path without interference: note 3 selects row 2 and plays it, recorded with "midi"
    // as its source.
    ports.receive({0x90, 3, 100});
    midi.runPending();
    EXPECT_EQ(show.calls, QStringList({"select 2", "play 2 midi"}));
}
