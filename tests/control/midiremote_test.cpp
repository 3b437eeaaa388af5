// SPDX-License-Identifier: GPL-3.0-or-later
// Remote control by MIDI on ports in memory: which message does what, the
// control channel, the queue left for the next arrival, the port choices.
#include "recordingtarget.h"
#include "support/testapp.h"
#include "tavrel/control/midiremote.h"
#include "tavrel/control/rtmidiports.h"

#include <gtest/gtest.h>

namespace {

struct MidiRemoteTest : ::testing::Test {
    MemoryMidiPorts ports;
    RecordingTarget show;
    MidiRemote midi{ports, show};

    void SetUp() override {
        ports.inputNames = {"Keys", "Desk"};
        ports.outputNames = {"Synth"};
        midi.setPorts("Desk", "Synth");
        midi.OpenDevs();
    }
    QStringList run(std::initializer_list<MidiMessage> messages) {
        show.calls.clear();
        for (const MidiMessage& m : messages)
            ports.receive(m);
        midi.runPending();
        return show.calls;
    }
};

} // namespace

TEST_F(MidiRemoteTest, EachMessageOnTheControlChannelDoesWhatItsRuleSays) {
    const struct {
        int channel;
        MidiMessage message;
        QStringList calls;
    } cases[] = {
        {1, {0x90, 3, 100}, {"select 2", "play 2 midi"}},
        // A note on with velocity 0 is a key up: a note off, never a second GO.
        {1, {0x90, 3, 0}, {"select 2", "stop 2", "wait 1200", "rewind"}},
        {1, {0x90, 1, 100}, {"play 0 midi"}}, // already selected: not selected again
        {1, {0x91, 3, 100}, {}},              // another channel
        {2, {0x91, 60 - 50, 100}, {"select 9", "play 9 midi"}},
        {2, {0x90, 3, 100}, {}},
        {1, {0xB0, 123, 0}, {"stop all", "select 0"}},
        {1, {0xB0, 7, 100}, {}}, // another controller
        {1, {0xC0, 5, 0}, {"select 4"}},
        {1, {0x80, 4, 0}, {"select 3", "pause 3"}},
        {1, {0x80, 4, 64}, {"select 3", "stop 3", "wait 1200", "rewind"}},
        {1, {0x90, 11, 100}, {"play 0 midi"}}, // beyond the list: the first row
        {1, {0x90, 0, 100}, {"play 0 midi"}},
        {1, {0xE0, 0, 64}, {}},
    };
    for (const auto& c : cases) {
        show.selected = 0;
        midi.channel = c.channel;
        EXPECT_EQ(run({c.message}), c.calls)
            << "channel " << c.channel << " status " << int(c.message.status) << " data "
            << int(c.message.data1) << "." << int(c.message.data2);
    }
}

// With banks on, controller 0 on the control channel sets the bank that
// notes, program changes and note offs count from (128 cues a bank) until
// the next; off, it is ignored as it always was.
TEST_F(MidiRemoteTest, ControllerZeroGivesTheBankOfCuesPast127WhenBanksAreOn) {
    show.rows = 400;
    const struct {
        bool banks;
        std::initializer_list<MidiMessage> messages;
        QStringList calls;
    } cases[] = {
        {true, {{0xB0, 0, 1}, {0x90, 5, 100}}, {"select 132", "play 132 midi"}},
        {true, {{0xC0, 0, 0}}, {"select 127"}}, // the bank stays: program 0 of bank 1 is cue 128
        {true, {{0xB0, 0, 2}, {0x80, 10, 64}}, {"select 265", "stop 265", "wait 1200", "rewind"}},
        {true, {{0xB1, 0, 0}, {0xC0, 1, 0}}, {"select 256"}}, // another channel's bank: ignored
        {true, {{0xB0, 0, 9}, {0xC0, 1, 0}}, {"select 0"}},   // past the list: the first row
        {true, {{0xB0, 0, 0}, {0xC0, 1, 0}}, {"select 0"}},
        {false, {{0xB0, 0, 1}, {0xC0, 5, 0}}, {"select 4"}},
    };
    for (const auto& c : cases) {
        show.selected = 0;
        midi.cueBanks = c.banks;
        EXPECT_EQ(run(c.messages), c.calls)
            << "banks " << c.banks << " first calls " << c.calls.value(0).toStdString();
    }
}

namespace {

std::vector<std::uint8_t> mscBytes(std::uint8_t device, std::uint8_t format, std::uint8_t command,
                                   const std::string& data = {}) {
    std::vector<std::uint8_t> b{0xF0, 0x7F, device, 0x02, format, command};
    for (const char c : data)
        b.push_back(std::uint8_t(c == '|' ? 0 : c));
    b.push_back(0xF7);
    return b;
}

} // namespace

// MIDI Show Control for this device: GO fires the named cue or nothing (the
// selected one without a number), STOP and RESUME pause and go on, LOAD
// selects, ALL_OFF stops everything; other devices and formats are ignored.
TEST_F(MidiRemoteTest, ShowControlMessagesForThisDeviceDoWhatTheirCommandSays) {
    const struct {
        int device, format; // as set
        std::vector<std::uint8_t> message;
        QStringList calls;
    } cases[] = {
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "5"), {"select 4", "play 4 msc"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "5.00|1|2"), {"select 4", "play 4 msc"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "1"), {"play 0 msc"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x01), {"Play 0"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "5.5"), {}}, // no such cue: nothing, not another
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "11"), {}},
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "0"), {}},
        {127, 0x7F, mscBytes(1, 0x10, 0x01, "5a"), {}},
        {127, 0x7F, mscBytes(1, 0x10, 0x02), {"pause"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x02, "3"), {"pause 2"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x03), {"resume"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x03, "3"), {"resume 2"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x05, "7"), {"select 6"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x05), {}},
        {127, 0x7F, mscBytes(1, 0x10, 0x08), {"stop all", "select 0"}},
        {127, 0x7F, mscBytes(1, 0x10, 0x04, "\x01\x02\x03\x04\x05"), {}}, // TIMED_GO: ignored
        {3, 0x7F, mscBytes(4, 0x10, 0x01, "5"), {}},
        {3, 0x7F, mscBytes(3, 0x10, 0x01, "5"), {"select 4", "play 4 msc"}},
        {3, 0x7F, mscBytes(0x7F, 0x10, 0x01, "5"), {"select 4", "play 4 msc"}},
        {3, 0x10, mscBytes(3, 0x01, 0x01, "5"), {}},
        {3, 0x10, mscBytes(3, 0x7F, 0x01, "5"), {"select 4", "play 4 msc"}},
        {127, 0x7F, {0xF0, 0x7F, 0x01, 0x02, 0x10, 0x01, '5'}, {}},       // not ended by F7
        {127, 0x7F, {0xF0, 0x7E, 0x01, 0x02, 0x10, 0x01, '5', 0xF7}, {}}, // not MSC
    };
    for (const auto& c : cases) {
        show.selected = 0;
        midi.mscDevice = c.device;
        midi.mscFormat = c.format;
        show.calls.clear();
        ports.receiveBytes(c.message);
        midi.runPending();
        QString hex;
        for (const std::uint8_t b : c.message)
            hex += QString::asprintf("%02X ", b);
        EXPECT_EQ(show.calls, c.calls)
            << "device " << c.device << " format " << c.format << ": " << hex.toStdString();
    }
    show.refuseGo = true;
    show.calls.clear();
    ports.receiveBytes(mscBytes(1, 0x10, 0x01, "5"));
    midi.runPending();
    EXPECT_EQ(show.calls, QStringList{"refused MSC"});
}

// Every whole message reaches every listener of the input, the time code a
// remote control does not act on too.
TEST_F(MidiRemoteTest, AnotherListenerOfTheInputGetsEveryMessage) {
    std::vector<std::vector<std::uint8_t>> heard;
    midi.inputRouter().listen(
        [&](std::span<const std::uint8_t> m) { heard.emplace_back(m.begin(), m.end()); });
    const std::vector<std::vector<std::uint8_t>> messages = {
        {0xF1, 0x23}, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00, 0xF7}, {0x90, 3, 100}};
    show.calls.clear();
    for (const auto& m : messages)
        ports.receiveBytes(m);
    midi.runPending();
    EXPECT_EQ(heard, messages);
    EXPECT_EQ(show.calls, QStringList({"select 2", "play 2 midi"}));
}

// Note feedback on the control channel: on when a cue starts, off once it
// has ended; a cue that never plays (a MIDI cue) goes dark at the second
// look; cues past 127 only with banks.
TEST_F(MidiRemoteTest, NoteFeedbackFollowsThePlayingCues) {
    midi.noteFeedback = true;
    midi.channel = 2;
    midi.cueStarted(4);
    midi.playingNow({});
    midi.playingNow({4});
    midi.playingNow({4, 7}); // started by itself (an auto-follow)
    midi.playingNow({7});
    midi.cueStarted(6);
    midi.playingNow({7});
    midi.playingNow({});
    midi.cueStarted(200);
    midi.cueBanks = true;
    midi.cueStarted(201);
    midi.playingNow({});
    midi.playingNow({});
    const std::vector<MidiMessage> expected = {
        {0x91, 5, 127}, {0x91, 8, 127}, {0x81, 5, 0},    {0x91, 7, 127}, {0x81, 7, 0},
        {0x81, 8, 0},   {0xB1, 0, 1},   {0x91, 74, 127}, {0xB1, 0, 1},   {0x81, 74, 0}};
    EXPECT_EQ(ports.sent, expected);
}

TEST_F(MidiRemoteTest, ARefusedGoNeitherSelectsNorPlays) {
    show.refuseGo = true;
    EXPECT_EQ(run({{0x90, 3, 100}}), QStringList{"refused MIDI note"});
    EXPECT_EQ(show.selected, 0);
    EXPECT_EQ(run({{0xC0, 5, 0}}), QStringList{"select 4"}); // not a GO: acted on
}

// Before a show is loaded messages are dropped, not kept: one kept would be
// acted on at the next arrival, and every later message one arrival late.
TEST_F(MidiRemoteTest, MessagesBeforeAShowIsLoadedAreDroppedNotKeptForLater) {
    show.calls.clear();
    show.loaded = false;
    ports.receive({0xC0, 2, 0});
    ports.receive({0x90, 3, 100});
    EXPECT_TRUE(show.calls.isEmpty()) << "nothing before a show is loaded";
    EXPECT_EQ(midi.queued(), 0);
    show.loaded = true;
    EXPECT_EQ(run({{0xB0, 123, 0}}), QStringList({"stop all", "select 0"}));
    EXPECT_EQ(run({{0x90, 4, 100}}), QStringList({"select 3", "play 3 midi"}));
    EXPECT_EQ(midi.queued(), 0);
}

TEST_F(MidiRemoteTest, CueMessagesGoToTheOutputPort) {
    midi.sendShort(0x90, 0x3C, 0x7F);
    ASSERT_EQ(ports.sent.size(), 1u);
    EXPECT_EQ(ports.sent[0], (MidiMessage{0x90, 0x3C, 0x7F}));
    midi.chooseOutput("None");
    midi.sendShort(0x90, 0x3C, 0x7F);
    EXPECT_EQ(ports.sent.size(), 1u);
}

TEST_F(MidiRemoteTest, PortChoicesCloseBothAndOpenWhatIsChosen) {
    EXPECT_EQ(ports.openIn(), "Desk");
    EXPECT_EQ(ports.openOut(), "Synth");
    midi.chooseInput("Keys");
    EXPECT_EQ(ports.openIn(), "Keys");
    EXPECT_EQ(ports.openOut(), "Synth");
    midi.chooseInput("None");
    EXPECT_EQ(midi.inPort(), "None");
    EXPECT_EQ(ports.openIn(), "");
    EXPECT_EQ(ports.openOut(), "") << "the other direction waits for the next choice";
    EXPECT_EQ(midi.outPort(), "Synth");
    // A port that is not there keeps its name and is opened when it comes.
    midi.chooseInput("Unplugged");
    EXPECT_EQ(midi.inPort(), "Unplugged");
    EXPECT_FALSE(midi.inputOpen());
    EXPECT_EQ(ports.openOut(), "Synth");
    ports.inputNames << "Unplugged";
    midi.rescan();
    EXPECT_EQ(ports.openIn(), "Unplugged");
    EXPECT_EQ(ports.openOut(), "Synth");
}

// A controller that goes away is closed and opened again by name when it
// comes back (restarted); nothing is done while it is there.
TEST_F(MidiRemoteTest, APortThatGoesAndComesBackIsOpenedAgainByName) {
    midi.rescan();
    EXPECT_EQ(ports.openIn(), "Desk");
    ports.inputNames = {"Keys"};
    midi.rescan();
    EXPECT_FALSE(midi.inputOpen());
    EXPECT_EQ(midi.inPort(), "Desk") << "the name is kept for the settings file";
    EXPECT_EQ(ports.openOut(), "Synth") << "the output stays open";
    ports.inputNames = {"Keys", "Desk"};
    midi.rescan();
    EXPECT_TRUE(midi.inputOpen());
    EXPECT_EQ(ports.openIn(), "Desk");
    EXPECT_EQ(run({{0x90, 3, 100}}), QStringList({"select 2", "play 2 midi"}));
}

namespace {

// Each rewind wait runs the event loop, as the window's does, and one more
// note off arrives in each of the first `floods` waits.
struct FloodingShow : RecordingTarget {
    MemoryMidiPorts ports;
    MidiRemote midi{ports, *this};
    int floods = 10;
    int perWait = 1;
    int depth = 0, deepest = 0;

    FloodingShow() {
        testApp();
        ports.inputNames = {"Desk"};
        midi.setPorts("Desk", "None");
        midi.OpenDevs();
    }
    void wait(int) override {
        deepest = std::max(deepest, ++depth);
        if (floods-- > 0)
            for (int i = 0; i < perWait; ++i)
                ports.receive({0x80, 2, 64});
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        --depth;
    }
};

} // namespace

// Nothing is done inside the port's handler: messages are carried out from
// the event loop. Those that arrive during a wait run inside it, only so
// deep, and every one of them runs, in order, none left for a later arrival.
TEST(MidiNesting, ArrivalsDuringTheRewindWaitAllRunNestingOnlySoDeep) {
    FloodingShow show;
    show.ports.receive({0x80, 2, 64});
    EXPECT_TRUE(show.calls.isEmpty()) << "nothing inside the port's handler";
    for (int i = 0; i < 50 && (show.midi.queued() > 0 || show.calls.count("rewind") < 11); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(show.calls.count("rewind"), 11);
    EXPECT_EQ(show.midi.queued(), 0);
    EXPECT_GT(show.deepest, 1) << "arrivals run inside the wait";
    EXPECT_LE(show.deepest, RemoteInput::MaxNesting);
}

// A flood while a wait runs fills the queue only up to its limit.
TEST(MidiNesting, AFloodDuringAWaitFillsTheQueueOnlyToItsLimit) {
    FloodingShow show;
    show.floods = 1;
    show.perWait = MidiRemote::QueueLimit + 10;
    show.ports.receive({0x80, 2, 64});
    show.midi.runPending();
    EXPECT_EQ(show.calls.count("rewind"), MidiRemote::QueueLimit + 1);
}

// Where the MIDI system is missing (no sequencer device, no JACK server) the
// real ports list nothing and open nothing, without an exception.
TEST(RtMidiPortsTest, WithoutTheSystemThereAreNoPortsAndNothingOpens) {
    for (const auto system : {RtMidiPorts::System::Alsa, RtMidiPorts::System::Jack}) {
        const bool present = system == RtMidiPorts::System::Alsa ? RtMidiPorts::alsaPresent()
                                                                 : RtMidiPorts::jackRunning();
        if (present) continue;
        RtMidiPorts ports(system);
        EXPECT_TRUE(ports.inputs().isEmpty());
        EXPECT_TRUE(ports.outputs().isEmpty());
        EXPECT_FALSE(ports.openInput("Keys", [](std::span<const std::uint8_t>) {}));
        EXPECT_FALSE(ports.openOutput("Synth"));
        EXPECT_FALSE(ports.send({0x90, 60, 100}));
    }
}
