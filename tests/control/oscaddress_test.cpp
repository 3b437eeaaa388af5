// SPDX-License-Identifier: GPL-3.0-or-later
// The OSC address space: pattern matching, the methods a pattern names, what
// each does to the show and what its reply says, bundles kept for their
// time tags, and the feedback to the last sender and to subscribers.
#include "recordingtarget.h"
#include "support/testapp.h"
#include "tavrel/control/oscpattern.h"
#include "tavrel/control/oscremote.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <lo/lo_lowlevel.h>

namespace {

// A show whose cues 2 and 3 play (3 paused), which records the calls of a
// cue by number too.
struct PlayingShow : RecordingTarget {
    // Rows count from zero, so these entries are cues 2 and 3. The two numbers after the row reach
    // the state reply as they stand, the -1 included, and the flag decides between "playing" and
    // "paused".
    std::vector<RemotePlaying> playing{{1, 1.5, 8.5, false}, {2, 4, -1, true}};
    // The call is noted before the answer is given, so a test sees that the target was asked even
    // when the command ends as "ignored". The answer is fixed by row and does not follow the
    // playing list.
    bool pauseCue(int row) override {
        calls << "pause cue " + QString::number(row);
        return row == 1;
    }
    // Only row 2, the paused entry, can be resumed; row 1 plays already and gives "cue 2 is not
    // paused".
    bool resumeCue(int row) override {
        calls << "resume cue " + QString::number(row);
        return row == 2;
    }
    bool fadeCue(int row) override {
        calls << "fade cue " + QString::number(row);
        return row == 1;
    }
    // Feedback learns from this list which cues have ended, so a test ends a cue by erasing its
    // entry.
    std::vector<RemotePlaying> playingCues() const override { return playing; }
    QString cueDescription(int row) const override { return QString("Cue %1").arg(row + 1); }
};

// Number and text are both filled whatever the type; a text argument is written with a number of 0
// that should not matter.
OscArgument arg(char type, double n, const QString& text = {}) {
    return {type, n, text};
}

// Given no buffer, liblo allocates one with malloc, so it is released with free once the
// QByteArray has copied it. The recursive free also releases the message created inside the call
// above, which nothing else holds.
QByteArray bundleAt(lo_timetag when, const char* path) {
    lo_bundle b = lo_bundle_new(when);
    lo_bundle_add_message(b, path, lo_message_new());
    size_t size = 0;
    void* bytes = lo_bundle_serialise(b, nullptr, &size);
    QByteArray out(static_cast<const char*>(bytes), qsizetype(size));
    free(bytes);
    lo_bundle_free_recursive(b);
    return out;
}

// A single message is written bare, without a bundle around it, so what the remote receives here
// is a plain OSC message.
QByteArray message(const char* path, const std::vector<OscValue>& args = {}) {
    return OscCueText::packet({OscOutMessage{path, args}});
}

OscValue integer(int i) {
    OscValue v;
    v.type = 'i';
    v.integer = i;
    return v;
}

// Messages as "address types args" (numbers as oscdump writes them).
QStringList lines(const QByteArray& datagram) {
    // The length of 8 takes in the zero byte that ends the tag, as the OSC string does on the
    // wire.
    if (!datagram.startsWith(QByteArray("#bundle", 8))) {
        const auto m = decodeOscMessage(datagram);
        // A datagram that cannot be decoded still leaves a mark in the list, so it shows up when a
        // failing test prints what was seen.
        if (!m) return {"?"};
        QString types, values;
        for (const OscArgument& a : m->values) {
            types += QChar(a.type);
            values += a.type == 's'   ? " \"" + a.text + '"'
                      : a.type == 'f' ? " " + QString::number(a.number, 'f', 6)
                                      : " " + QString::number(a.number);
        }
        // The blank after the address is there even when no arguments follow. A bare pong
        // therefore reads "/tavrel/pong " and must be looked for with that blank.
        return {m->address + ' ' + types + values};
    }
    QStringList out;
    // A bundle starts with 16 bytes, the tag and the time tag. Then each element has a four-byte
    // size, high byte first, and its content: an element of 20 bytes at 16 is read from 20 to 40,
    // and the next size is at 40. The loop condition keeps the size itself within the datagram.
    for (int pos = 16; pos + 4 <= datagram.size();) {
        const int size = (uchar(datagram[pos]) << 24) | (uchar(datagram[pos + 1]) << 16) |
                         (uchar(datagram[pos + 2]) << 8) | uchar(datagram[pos + 3]);
        // The call to itself lets a bundle inside a bundle come out as one flat list, in the order
        // of sending.
        out += lines(datagram.mid(pos + 4, size));
        pos += 4 + size;
    }
    return out;
}

// A peer on the loopback that keeps what it is sent.
struct Listener {
    QUdpSocket socket;
    QStringList seen;
    // Port 0 lets the system pick a free port, which port() then reports.
    Listener() { socket.bind(QHostAddress::LocalHost, 0); }
    int port() const { return socket.localPort(); }
    void drain(int ms) {
        QElapsedTimer t;
        t.start();
        // A count of 0 is met at once, so each call makes a single pass over the events and the
        // waiting datagrams. The loop around it sets the real duration.
        while (t.elapsed() < ms)
            waitFor(QString(), 0);
    }
    // Lines pile up in seen for the life of the listener, so a line that came earlier satisfies a
    // later wait at once, and count means the total so far. The wait runs the application's
    // events, which lets timers and sockets of the remote under test work meanwhile. It gives up
    // after ten seconds.
    bool waitFor(const QString& line, int count = 1) {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            while (socket.hasPendingDatagrams()) {
                // The buffer takes the size of the waiting datagram, as readDatagram drops
                // whatever does not fit.
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                seen += lines(d);
            }
        } while (seen.count(line) < count && t.elapsed() < 10000);
        return seen.count(line) >= count;
    }
};

} // namespace

// Some rows pin down edges: an empty alternative in braces matches nothing at all, a "-" that
// opens a set is an ordinary character, and a pattern without a leading "/" fails even against the
// same text. The long run of stars is there for its cost: a matcher that tried each way of sharing
// out the letters would practically never finish.
TEST(OscPattern, MatchesAsOsc10Says) {
    const struct {
        const char* pattern;
        const char* address;
        bool matches;
    } cases[] = {
        {"/tavrel/go", "/tavrel/go", true},
        {"/tav*", "/tavrel", true},
        {"/tav*/go", "/tavrel/go", true},
        {"/*", "/tavrel/go", false}, // "*" stays within one part
        {"/*/*", "/tavrel/go", true},
        {"/tavrel/g?", "/tavrel/go", true},
        {"/tavrel/g?", "/tavrel/g", false},
        {"/tavrel/{go,stopall}", "/tavrel/stopall", true},
        {"/tavrel/{go,stopall}", "/tavrel/pause", false},
        {"/tavrel/{,x}go", "/tavrel/go", true},
        {"/tavrel/[a-h]o", "/tavrel/go", true},
        {"/tavrel/[!a-h]o", "/tavrel/go", false},
        {"/tavrel/[!a-h]o", "/tavrel/zo", true},
        {"/tavrel/[gx]o", "/tavrel/go", true},
        {"/tavrel/[-g]o", "/tavrel/go", true},
        {"/tavrel/*o*p*", "/tavrel/stop", true},
        {"/tavrel/*a", "/tavrel/stop", false},
        {"/tavrel/[go", "/tavrel/go", false}, // not well formed
        {"/tavrel/{go", "/tavrel/go", false}, // not well formed
        {"/tavrel/go/", "/tavrel/go", false},
        {"tavrel/go", "tavrel/go", false},
        {"/tavrel", "/tavrel/go", false},
        {"/************************************************a", "/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oscPatternMatches(c.pattern, c.address), c.matches)
            << c.pattern << " " << c.address;
}

TEST(OscAddressSpace, EachPatternNamesItsMethods) {
    // The number is added after "#" only when it is not 0, so a result without "#" belongs to a
    // command whose address names no cue.
    auto named = [](const char* pattern) {
        QStringList out;
        for (const OscCommand& c : oscCommandsFor(pattern))
            out << QString::fromLatin1(c.address) + (c.cue ? "#" + QString::number(c.cue) : "");
        return out;
    };
    EXPECT_EQ(named("/tavrel/go"), QStringList{"/tavrel/go"});
    EXPECT_EQ(named("/tavrel/cue/12/start"), QStringList{"/tavrel/cue/12/start#12"});
    // The address in the result is rebuilt from the number, so leading zeros are gone: 007 comes
    // back as 7. Replies built on it name the plain form.
    EXPECT_EQ(named("/tavrel/cue/007/load"), QStringList{"/tavrel/cue/7/load#7"});
    // The lists are compared in order, so the order in which several methods are found is part of
    // what is tested.
    EXPECT_EQ(named("/tavrel/cue/5/{stop,fade}"),
              QStringList({"/tavrel/cue/5/stop#5", "/tavrel/cue/5/fade#5"}));
    EXPECT_EQ(named("/tav*/cue/5/st*"),
              QStringList({"/tavrel/cue/5/start#5", "/tavrel/cue/5/stop#5"}));
    EXPECT_EQ(named("/tavrel/select/*"),
              QStringList({"/tavrel/select/next", "/tavrel/select/previous"}));
    // Without a number in the address the command still exists, but its cue must come as an
    // argument; the table further down shows it refused when there is none.
    EXPECT_EQ(named("/tavrel/cue/start"), QStringList{"/tavrel/cue/start"});
    // A cue number is written out: one message never acts on every cue.
    EXPECT_TRUE(named("/tavrel/cue/*/stop").isEmpty());
    EXPECT_TRUE(named("/tavrel/cue/1?/stop").isEmpty());
    EXPECT_TRUE(named("/tavrel/cue/5/rewind").isEmpty());
    EXPECT_TRUE(named("/tavrel").isEmpty());
    EXPECT_TRUE(named("/other/go").isEmpty());
    // This question is wider than naming a method: the address leads to no command, yet it counts
    // as ours. That is the difference between a "no such address" reply and silence.
    EXPECT_TRUE(oscAddressedToUs("/tavrel/nothing"));
    EXPECT_TRUE(oscAddressedToUs("/tav*/x"));
    EXPECT_FALSE(oscAddressedToUs("/mixer/go"));
}

// Blanks around a text and a fraction of zero are accepted, so " 8 " is 8 and "7.0" is 7. The text
// "1e2" is refused although it could be read as 100, and a true flag is no number even with 1 in
// its number field. The value 1e300 needs a range check before any conversion, because casting it
// to int is undefined in C++.
TEST(OscAddressSpace, CueNumbersAsIntegerFloatOrText) {
    const struct {
        OscArgument a;
        std::optional<int> n;
    } cases[] = {
        {arg('i', 5), 5},       {arg('f', 5.0), 5},       {arg('d', 12), 12},
        {arg('s', 0, "7"), 7},  {arg('s', 0, " 8 "), 8},  {arg('s', 0, "7.0"), 7},
        {arg('f', 5.5), {}},    {arg('i', 0), {}},        {arg('i', -3), {}},
        {arg('s', 0, "x"), {}}, {arg('s', 0, "1e2"), {}}, {arg('T', 1), {}},
        {arg('f', 1e300), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oscCueNumber(c.a), c.n)
            << c.a.type << " " << c.a.number << " " << c.a.text.toStdString();
}

TEST(OscAddressSpace, EachCommandActsAndSaysWhatItDid) {
    // The calls column lists what the target was asked to do, whatever came of it:
    // "/tavrel/cue/5/stop" reaches the target as row 4 and still ends as "ignored". Refused rows
    // have no calls, as they must be stopped before the show is touched. Cue 4 is row 3
    // throughout, and starting it selects the row first.
    const struct {
        const char* address;
        std::vector<OscArgument> args;
        QStringList calls;
        const char* result;
        const char* reason;
    } cases[] = {
        {"/tavrel/go", {}, {"Play 0"}, "done", ""},
        {"/tavrel/go", {arg('f', 1)}, {"Play 0"}, "done", ""},
        {"/tavrel/go", {arg('f', 0)}, {}, "ignored", "a value of 0"}, // a button let go
        {"/tavrel/cue/4/start", {}, {"select 3", "Play 3"}, "done", ""},
        {"/tavrel/cue/start", {arg('s', 0, "4")}, {"select 3", "Play 3"}, "done", ""},
        {"/tavrel/cue/start", {arg('f', 4)}, {"select 3", "Play 3"}, "done", ""},
        {"/tavrel/cue/start",
         {arg('f', 4.5)},
         {},
         "refused",
         "the cue number is not a whole number"},
        {"/tavrel/cue/start", {}, {}, "refused", "no cue number given"},
        {"/tavrel/cue/11/start", {}, {}, "refused", "there is no cue 11"},
        {"/tavrel/cue/2/stop", {}, {"stop 1"}, "done", ""},
        {"/tavrel/cue/5/stop", {}, {"stop 4"}, "ignored", "cue 5 is not playing"},
        {"/tavrel/cue/2/pause", {}, {"pause cue 1"}, "done", ""},
        {"/tavrel/cue/5/pause", {}, {"pause cue 4"}, "ignored", "cue 5 is not playing"},
        {"/tavrel/cue/3/resume", {}, {"resume cue 2"}, "done", ""},
        {"/tavrel/cue/2/resume", {}, {"resume cue 1"}, "ignored", "cue 2 is not paused"},
        {"/tavrel/cue/fade", {arg('i', 2)}, {"fade cue 1"}, "done", ""},
        {"/tavrel/cue/6/load", {}, {"select 5"}, "done", ""},
        {"/tavrel/stopall", {}, {"stop all"}, "done", ""},
        {"/tavrel/pause", {}, {"pause"}, "done", ""},
        {"/tavrel/resume", {}, {"resume"}, "done", ""},
        {"/tavrel/fadeall", {}, {"fade all"}, "done", ""},
        {"/tavrel/select/next", {}, {"select 1"}, "done", ""},
        {"/tavrel/select/previous", {}, {}, "ignored", "the first cue is selected"},
    };
    for (const auto& c : cases) {
        // A new show for each row keeps the recorded calls and the selection of one command out of
        // the next.
        PlayingShow show;
        const auto commands = oscCommandsFor(c.address);
        // The command is taken by index below, so the test must stop here if the address names
        // none.
        ASSERT_EQ(commands.size(), 1u) << c.address;
        const OscOutcome o = runOscCommand(show, commands[0], c.args, "OSC test");
        EXPECT_EQ(show.calls, c.calls) << c.address;
        EXPECT_EQ(o.resultText(), c.result) << c.address;
        EXPECT_EQ(o.reason, c.reason) << c.address;
    }
    PlayingShow show;
    // Row 9 is the last one, as the table's "there is no cue 11" and this reason both rely on a
    // list of ten cues.
    show.selected = 9;
    EXPECT_EQ(runOscCommand(show, oscCommandsFor("/tavrel/select/next")[0], {}, "").reason,
              "the last cue is selected");
    show.refuseGo = true;
    // The last argument names the source of the command. It travels as far as the target, which
    // records it in the refused call checked below.
    const OscOutcome refused = runOscCommand(show, oscCommandsFor("/tavrel/go")[0], {}, "OSC x");
    EXPECT_EQ(refused.resultText() + " " + refused.reason, "ignored GO protection");
    EXPECT_EQ(show.calls, QStringList{"refused OSC x"});
    // From here on the show counts as closed, and even a command that needs no cue is turned down.
    show.loaded = false;
    EXPECT_EQ(runOscCommand(show, oscCommandsFor("/tavrel/stopall")[0], {}, "").reason,
              "no show is open");
}

// The show stands before the remote because the remote is built on a reference to it; members are
// created in this order and destroyed in reverse.
struct OscRemoteSpace : ::testing::Test {
    PlayingShow show;
    OscRemote osc{show};
    Listener replies;
    void SetUp() override {
        testApp();
        OscRemote::Config c;
        // The probe only finds a free port. It has to be closed before start, or the remote could
        // not bind the same one.
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        c.listenPort = probe.localPort();
        probe.close();
        c.replyPort = replies.port();
        ASSERT_TRUE(osc.start(c));
    }
    // The datagram goes straight into the remote without passing a socket, so its direct effects
    // can be checked as soon as this returns. The answers do travel by socket, and these tests
    // expect them at replyPort rather than at the 9 given here.
    void receive(const QByteArray& d) { osc.received(d, QHostAddress::LocalHost, 9); }
};

// Replies name the method and what came of it; a play that GO protection
// ignored is no longer "ok".
TEST_F(OscRemoteSpace, RepliesSayWhatReallyHappened) {
    receive(message("/tavrel/cue/2/stop"));
    receive(message("/tavrel/cue/9/pause"));
    receive(message("/tavrel/nothing"));
    receive(message("/other/go")); // not for us: no reply
    show.refuseGo = true;
    receive(message("/tav*/go"));
    // The older form puts a typed command in a string to plain "/tavrel". Its reply has two
    // strings only, with the reason joined to the result after a colon, where the address form
    // uses a third string.
    OscValue play;
    play.type = 's';
    play.text = "play 3";
    receive(message("/tavrel", {play}));
    EXPECT_TRUE(replies.waitFor("/tavrel/reply ss \"/tavrel/cue/2/stop\" \"done\""));
    EXPECT_TRUE(replies.waitFor(
        "/tavrel/reply sss \"/tavrel/cue/9/pause\" \"ignored\" \"cue 9 is not playing\""));
    EXPECT_TRUE(
        replies.waitFor("/tavrel/reply sss \"/tavrel/nothing\" \"refused\" \"no such address\""));
    EXPECT_TRUE(replies.waitFor("/tavrel/reply sss \"/tavrel/go\" \"ignored\" \"GO protection\""));
    EXPECT_TRUE(replies.waitFor("/tavrel/reply ss \"play 3\" \"ignored: GO protection\""));
    // Looked at last on purpose: the replies to messages sent after "/other/go" have arrived by
    // now, so an answer to it would be in the list.
    EXPECT_FALSE(replies.seen.join('\n').contains("/other"))
        << replies.seen.join('\n').toStdString();
}

TEST_F(OscRemoteSpace, BundlesWaitForTheirTimeTags) {
    lo_timetag now;
    lo_timetag_now(&now);
    // Only whole seconds are shifted; the fraction stays as read, so the bundle is due two seconds
    // after now.
    lo_timetag ahead = now, late = now;
    ahead.sec += 2;
    late.sec -= 5;
    QElapsedTimer clock;
    clock.start();
    receive(bundleAt(ahead, "/tavrel/stopall"));
    receive(bundleAt(late, "/tavrel/pause"));
    receive(bundleAt(LO_TT_IMMEDIATE, "/tavrel/resume"));
    lo_timetag far = now;
    far.sec += 7200;
    receive(bundleAt(far, "/tavrel/fadeall")); // more than an hour ahead: dropped
    // No events have run since the bundles were handed over, so the late and the immediate one
    // were carried out inside receive itself. Being five seconds late is no reason to drop a
    // bundle.
    EXPECT_EQ(show.calls, QStringList({"pause", "resume"}));
    // The one waiting is the bundle two seconds ahead. The far one is not counted, so it was not
    // kept for later.
    EXPECT_EQ(osc.scheduledBundles(), 1u);
    while (!show.calls.contains("stop all") && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(show.calls, QStringList({"pause", "resume", "stop all"}));
    // The clock started a little after the time tag was read, so slightly less than 2000 ms can
    // pass on it. The 100 ms of slack covers that without letting a bundle run clearly early.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_EQ(osc.scheduledBundles(), 0u);
}

TEST_F(OscRemoteSpace, StateAndPingAnswerTheSender) {
    show.selected = 3;
    receive(message("/tavrel/state"));
    // Row 3 is selected, hence cue 4, with cue 5 next and two cues playing. One further message
    // for each playing cue follows.
    EXPECT_TRUE(replies.waitFor("/tavrel/state iii 4 5 2"));
    EXPECT_TRUE(
        replies.waitFor("/tavrel/state/playing isffs 2 \"Cue 2\" 1.500000 8.500000 \"playing\""));
    EXPECT_TRUE(
        replies.waitFor("/tavrel/state/playing isffs 3 \"Cue 3\" 4.000000 -1.000000 \"paused\""));
    receive(message("/tavrel/ping"));
    EXPECT_TRUE(replies.waitFor("/tavrel/pong "));
    // A flood of queries gets a bounded number of answers.
    for (int i = 0; i < 400; ++i)
        receive(message("/tavrel/ping"));
    // (the state answer and the first pong came in this second too)
    replies.waitFor("/tavrel/pong ", OscRemote::AnswersPerSecond - 1);
    replies.drain(300); // and whatever else comes
    // The total includes the pong from before the flood. Out of 401 pings at least the allowance
    // less one must be answered, the state reply having used one place, and the upper check shows
    // that not all of them were.
    const int pongs = int(replies.seen.count("/tavrel/pong "));
    EXPECT_GE(pongs, OscRemote::AnswersPerSecond - 1);
    EXPECT_LT(pongs, 400);
}

// The last sender (at the reply port) and each subscriber hear the selected
// and next cue when they change, and each cue's start and end.
TEST_F(OscRemoteSpace, FeedbackReachesTheSenderAndSubscribers) {
    Listener subscriber;
    // The arguments are the port to send to and the time in seconds. The new subscriber gets the
    // present selection, the next cue and the state at once, without waiting for a change.
    receive(message("/tavrel/subscribe", {integer(subscriber.port()), integer(30)}));
    EXPECT_TRUE(subscriber.waitFor("/tavrel/selected is 1 \"Cue 1\""));
    EXPECT_TRUE(subscriber.waitFor("/tavrel/next is 2 \"Cue 2\""));
    EXPECT_TRUE(subscriber.waitFor("/tavrel/state iii 1 2 2"));
    EXPECT_TRUE(replies.waitFor("/tavrel/reply ss \"/tavrel/subscribe\" \"done\""));

    // These fields are changed behind the remote's back, so it has to find the new selection and
    // the missing cue by looking at the show itself.
    show.selected = 9; // the last cue: no next
    show.playing.erase(show.playing.begin());
    // Row 9 is reported as started but never entered in the playing list, which is how a cue too
    // short to be caught there looks.
    osc.cueStarted(9, "Cue 10");
    for (Listener* l : {&subscriber, &replies}) {
        EXPECT_TRUE(l->waitFor("/tavrel/cue/10/started s \"Cue 10\""));
        EXPECT_TRUE(l->waitFor("/tavrel/selected is 10 \"Cue 10\""));
        // Past the last cue the message is still sent, with 0 and an empty text, so a display can
        // clear what it showed.
        EXPECT_TRUE(l->waitFor("/tavrel/next is 0 \"\"")) << l->seen.join("\n").toStdString();
        EXPECT_TRUE(l->waitFor("/tavrel/cue/2/ended s \"Cue 2\""));
        // Started and gone between two looks: its end is told all the same.
        EXPECT_TRUE(l->waitFor("/tavrel/cue/10/ended s \"Cue 10\""));
    }
    EXPECT_TRUE(replies.waitFor("/tavrel/playing is 10 \"Cue 10\"")); // as before

    // The port alone is given here; together with the sender's host it picks out the subscription
    // to end.
    receive(message("/tavrel/unsubscribe", {integer(subscriber.port())}));
    EXPECT_TRUE(replies.waitFor("/tavrel/reply ss \"/tavrel/unsubscribe\" \"done\""));
    EXPECT_EQ(osc.feedback().subscriberCount(), 0u);
}

TEST_F(OscRemoteSpace, SubscribersAreBoundedAndExpire) {
    // The ports differ while the host stays the same, and each counts as a subscriber of its own.
    // This fills the list exactly to its limit.
    for (int i = 0; i < OscFeedback::MaxSubscribers; ++i)
        EXPECT_EQ(osc.feedback().subscribe(QHostAddress::LocalHost, 20000 + i, 60).resultText(),
                  "done");
    EXPECT_EQ(osc.feedback().subscribe(QHostAddress::LocalHost, 20000, 60).resultText(), "done")
        << "a renewal takes no place";
    const OscOutcome full = osc.feedback().subscribe(QHostAddress::LocalHost, 30000, 60);
    // The 16 is written out in the expected text, so this line must change along with
    // MaxSubscribers.
    EXPECT_EQ(full.resultText() + ": " + full.reason, "refused: 16 subscribers already");
    // The list is emptied so that the count below can only concern the subscriber added next,
    // which asks for one second.
    osc.feedback().clear();
    osc.feedback().subscribe(QHostAddress::LocalHost, 20000, 1);
    QElapsedTimer t;
    t.start();
    while (osc.feedback().subscriberCount() > 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(osc.feedback().subscriberCount(), 0u) << "one second, then gone";
}
