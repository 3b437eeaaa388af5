// SPDX-License-Identifier: GPL-3.0-or-later
// Timecode on a real JACK server (jackd, dummy driver): our LTC and MTC read
// by a peer program built on libltc alone (tcpeer), and the peer's LTC and
// MTC read by us. Positions are compared by the samples and JACK clock times
// the two sides stamp, never by timing the test.
#include "support/jackserver.h"
#include "support/runprogram.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/timecode/timecodechase.h"
#include "tavrel/timecode/timecodeio.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

using namespace timecode;

namespace {

// A JACK client of ours carrying the timecode ports (no mix: silent outputs).
struct TimecodeClient {
    TimecodeIo io;
    audio::JackDevice device;
    std::string name;
    explicit TimecodeClient(const std::string& base)
        : device(testClientName(base), audio::JackPorts{2, false, &io}),
          name(testClientName(base)) {}
    bool open(std::string* error) { return device.open(256, 0, nullptr, error); }
};

std::vector<std::string> linesOf(const QString& output, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(output.toStdString());
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
    return lines;
}

struct DecodedFrame {
    int port = 0;
    std::string label;
    bool df = false;
    long long start = 0;
};

std::vector<DecodedFrame> decodedFrames(const QString& output) {
    std::vector<DecodedFrame> frames;
    for (const std::string& line : linesOf(output, "ltc")) {
        std::istringstream in(line);
        std::string kind;
        DecodedFrame f;
        int df = 0;
        long long end = 0;
        in >> kind >> f.port >> f.label >> df >> f.start >> end;
        f.df = df != 0;
        frames.push_back(f);
    }
    return frames;
}

// The frame a peer's "hh:mm:ss:ff" names at a rate.
std::int64_t frameOf(const std::string& text, Rate r) {
    const auto l = parseLabel(text);
    const auto f = l ? toFrame(*l, r) : std::nullopt;
    return f ? *f : -1;
}

QString peerProgram() {
    return QStringLiteral(TCPEER_BIN);
}

// Waits until the peer has connected its ports ("ready").
bool ready(ChildProgram& peer) {
    for (int i = 0; i < 3000; ++i) {
        if (peer.output().contains(QStringLiteral("ready"))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::int64_t jackNowUsecs() {
    return std::int64_t(jack_get_time());
}

} // namespace

// One minute of LTC at 25 fps (across an hour) and 29.97df (across dropped
// labels) from two clients at once, decoded by libltc in the peer: every
// frame once, in order, each where its rate puts it to within a sample.
TEST(TimecodeJack, LtcOutCountsEveryFrameForAMinuteAt25And2997df) {
    JackServer server(1024, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TimecodeClient a("tc25"), b("tc2997");
    std::string error;
    ASSERT_TRUE(a.open(&error)) << error;
    ASSERT_TRUE(b.open(&error)) << error;
    const double seconds = 61;
    ChildProgram peer;
    ASSERT_TRUE(peer.start(peerProgram(),
                           {"decode", QString::fromStdString(testClientName("tcpeer")),
                            QString::number(seconds), QString::fromStdString(a.name + ":ltc"),
                            QString::fromStdString(b.name + ":ltc")}));
    ASSERT_TRUE(ready(peer)) << peer.output().toStdString();
    const std::int64_t startA = *toFrame({0, 59, 59, 0}, Rate::Fps25);
    const std::int64_t startB = *toFrame({0, 0, 59, 0}, Rate::Fps2997df);
    a.io.start(OutRun{Rate::Fps25, startA, true, false});
    b.io.start(OutRun{Rate::Fps2997df, startB, true, false});
    ASSERT_TRUE(peer.waitForFinished(int(seconds * 1000) + 30000));
    const auto frames = decodedFrames(peer.output());
    struct Port {
        Rate rate;
        std::int64_t start;
        bool df;
    } const ports[] = {{Rate::Fps25, startA, false}, {Rate::Fps2997df, startB, true}};
    for (int port = 0; port < 2; ++port) {
        const Port& p = ports[port];
        std::vector<DecodedFrame> got;
        for (const auto& f : frames)
            if (f.port == port) got.push_back(f);
        const double perFrame = 48000 / realFps(p.rate);
        ASSERT_GE(double(got.size()), (seconds - 1.5) * realFps(p.rate)) << "port " << port;
        // The decoder may need the first frame to find its way in.
        EXPECT_LE(frameOf(got.front().label, p.rate) - p.start, 1) << got.front().label;
        // A cycle the server lost (an xrun on a loaded machine) disturbs the
        // frame it cut into for every client: it may go missing or start
        // off its place. That is allowed once per xrun, never a frame twice
        // or out of order.
        // The first frame's start is the decoder's guess while it locks on:
        // the grid is anchored at the second.
        size_t anchor = 1;
        std::int64_t gaps = 0, disturbed = 0;
        for (size_t i = 1; i < got.size(); ++i) {
            const std::int64_t prev = frameOf(got[i - 1].label, p.rate);
            const std::int64_t now = frameOf(got[i].label, p.rate);
            ASSERT_GT(now, prev) << "port " << port << ": " << got[i - 1].label << " then "
                                 << got[i].label;
            ASSERT_EQ(got[i].df, p.df);
            // Each frame where the rate puts it, to within a sample or two.
            const double ideal = double(got[anchor].start) + double(i - anchor) * perFrame;
            if (now != prev + 1 || std::abs(double(got[i].start) - ideal) > 2.0) {
                gaps += now - prev - 1;
                ++disturbed;
                anchor = i;
            }
        }
        const std::int64_t xruns = port == 0 ? a.device.xruns() : b.device.xruns();
        EXPECT_LE(disturbed, xruns) << "port " << port << ": frames missing or off their place ("
                                    << gaps << " missing) without a lost cycle";
        std::printf("port %d: %zu frames decoded, %lld missing, %lld disturbed, %lld xruns\n", port,
                    got.size(), static_cast<long long>(gaps), static_cast<long long>(disturbed),
                    static_cast<long long>(xruns));
    }
}

// MTC out: a full frame at the start, then quarter frames, each on its own
// sample of the rate's quarter-frame period.
TEST(TimecodeJack, MtcOutSendsAFullFrameThenQuarterFramesOnTheirSamples) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TimecodeClient a("tcmtc");
    std::string error;
    ASSERT_TRUE(a.open(&error)) << error;
    ChildProgram peer;
    ASSERT_TRUE(
        peer.start(peerProgram(), {"read-mtc", QString::fromStdString(testClientName("tcpeer")),
                                   "4", QString::fromStdString(a.name + ":mtc")}));
    ASSERT_TRUE(ready(peer)) << peer.output().toStdString();
    a.io.start(OutRun{Rate::Fps25, *toFrame({0, 59, 59, 0}, Rate::Fps25), false, true});
    ASSERT_TRUE(peer.waitForFinished(40000));
    const auto lines = linesOf(peer.output(), "midi");
    ASSERT_GT(lines.size(), 200u);
    auto bytesOf = [](const std::string& line) { return line.substr(line.find(' ', 5) + 1); };
    EXPECT_EQ(bytesOf(lines[0]), "f0 7f 7f 01 01 20 3b 3b 00 f7");
    const char* first[] = {"f1 00", "f1 10", "f1 2b", "f1 33", "f1 4b",
                           "f1 53", "f1 60", "f1 72", "f1 02", "f1 10"}; // then 00:59:59:02
    for (size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(bytesOf(lines[i + 1]), first[i]) << i;
    EXPECT_EQ(lines[0].substr(5, lines[0].find(' ', 5) - 5),
              lines[1].substr(5, lines[1].find(' ', 5) - 5))
        << "the full frame on the first quarter frame's sample";
    // Each quarter frame within a sample of its grid; a cycle the server
    // lost may move the grid, once per xrun.
    const double perQuarter = 48000 / 100.0;
    size_t anchor = 1;
    std::int64_t disturbed = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        const auto sampleOf = [&](size_t k) { return double(std::stoll(lines[k].substr(5))); };
        const double ideal = sampleOf(anchor) + double(i - anchor) * perQuarter;
        if (std::abs(sampleOf(i) - ideal) > 1.0) {
            ++disturbed;
            anchor = i;
        }
    }
    EXPECT_LE(disturbed, a.device.xruns()) << "quarter frames off their samples";
}

namespace {
// Feeds what comes in to a chase with one cue at 00:00:10:00 and says when
// it fired (JACK's clock), or -1.
std::int64_t fireTimeOfCueAt10s(TimecodeIo& io, InPosition::Source source, int limitMs) {
    TimecodeChase chase;
    chase.setTriggers({{1, {0, 0, 10, 0}}});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        InPosition p;
        std::vector<int> rows;
        while (io.poll(&p))
            if (p.source == source)
                for (int row : chase.position(p.frames, p.rate, p.usecs, p.jumped))
                    rows.push_back(row);
        for (int row : chase.tick(jackNowUsecs()))
            rows.push_back(row);
        if (!rows.empty()) return jackNowUsecs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

std::int64_t sentAt(const QString& output, const std::string& label) {
    for (const std::string& line : linesOf(output, "frame"))
        if (line.find(label) != std::string::npos) return std::stoll(line.substr(18));
    return -1;
}
} // namespace

// A cue at 00:00:10:00 fires within one frame of that frame arriving, as LTC
// into ltc_in and as MTC into mtc_in, at 25 fps and 29.97df.
TEST(TimecodeJack, ACueAtTenSecondsFiresWithinAFrameOfItsTimecodeArriving) {
    JackServer server(256, 48000);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TimecodeClient a("tcin");
    std::string error;
    ASSERT_TRUE(a.open(&error)) << error;
    struct Case {
        const char* mode;
        const char* port;
        const char* fps;
        InPosition::Source source;
        const char* tenSeconds;
    } const cases[] = {
        {"play-ltc", ":ltc_in", "25", InPosition::Ltc, "00:00:10:00"},
        {"send-mtc", ":mtc_in", "25", InPosition::Mtc, "00:00:10:00"},
        {"play-ltc", ":ltc_in", "29.97", InPosition::Ltc, "00:00:10:00"},
        {"send-mtc", ":mtc_in", "29.97", InPosition::Mtc, "00:00:10:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " at " + c.fps);
        InPosition drain;
        while (a.io.poll(&drain)) {
        }
        ChildProgram peer;
        ASSERT_TRUE(peer.start(peerProgram(),
                               {c.mode, QString::fromStdString(testClientName("tcpeer")), "3",
                                QString::fromStdString(a.name + c.port), c.fps, "00:00:08:00"}));
        const std::int64_t fired = fireTimeOfCueAt10s(a.io, c.source, 8000);
        ASSERT_TRUE(peer.waitForFinished(20000));
        const std::int64_t sent = sentAt(peer.output(), c.tenSeconds);
        ASSERT_GT(sent, 0) << peer.output().toStdString();
        ASSERT_GT(fired, 0) << "the cue did not fire";
        const double frameUs = 1e6 / (std::string(c.fps) == "25" ? 25 : 30000.0 / 1001);
        EXPECT_GE(double(fired - sent), -frameUs) << "fired before its frame";
        EXPECT_LE(double(fired - sent), frameUs) << "fired " << (fired - sent) << " us after";
        std::printf("%s at %s: fired %lld us after its frame began\n", c.mode, c.fps,
                    static_cast<long long>(fired - sent));
    }
}
