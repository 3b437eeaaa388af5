// SPDX-License-Identifier: GPL-3.0-or-later
// Our ALSA output over ALSA's JACK plugin on a private server, heard by a
// JACK client that keeps what it records: every frame arrives once and in
// order, and a period is heard in the very next cycle after it was rendered.
#include "support/jackserver.h"
#include "support/testdir.h"
#include "tavrel/audio/alsadevice.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace audio;

namespace {

constexpr int Period = 256;
constexpr int Rate = 48000;
constexpr int Wrap = 1 << 16; // frame numbers stay exact in a float

// An ALSA PCM that plays into the recorder's ports, in a home of this
// process's own (alsa-lib reads ~/.asoundrc when it first opens a PCM).
void routeTestPcmToRecorder(const TestDir& home) {
    const std::string recorder = testClientName("recorder");
    home.write(".asoundrc",
               QByteArray::fromStdString("pcm.tavrel_test {\n  type jack\n"
                                         "  playback_ports { 0 " +
                                         recorder + ":in_1 1 " + recorder + ":in_2 }\n}\n"));
    setenv("HOME", qPrintable(home.root()), 1);
}

// Left: the frame's number. Right: the recorder's cycles done when the
// period was rendered, plus one (zero is silence). `slow` periods (by their
// number) take longer than a cycle to render.
struct Numbered {
    JackRecorder& recorder;
    std::vector<int64_t> slow;
    int64_t frame = 0, period = 0;
    void operator()(float* out, int frames) {
        if (std::find(slow.begin(), slow.end(), period++) != slow.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        const float rendered = float(recorder.cycles() + 1);
        for (int i = 0; i < frames; ++i, ++frame) {
            out[2 * i] = float(frame % Wrap + 1);
            out[2 * i + 1] = rendered;
        }
    }
};

// Places where the frames do not follow on (a run of silence is one).
int breaksIn(const std::vector<float>& number) {
    int breaks = 0;
    for (size_t i = 1; i < number.size(); ++i)
        if (int(number[i]) != int(number[i - 1]) % Wrap + 1 && number[i - 1] != 0.0f) ++breaks;
    return breaks;
}

struct Heard {
    int mixed = 0; // cycles that hold parts of two periods
    int next = 0;  // cycles that hold the period rendered during the one before
};

Heard heardIn(const JackRecorder& recorder, int cycles) {
    const std::vector<float>& rendered = recorder.samples(1);
    Heard h;
    for (int c = 0; c < cycles; ++c) {
        const float* at = rendered.data() + size_t(c) * Period;
        if (std::any_of(at, at + Period, [&](float v) { return v != at[0]; })) ++h.mixed;
        if (recorder.keptFromCycle() + c == int64_t(at[0]) - 1) ++h.next;
    }
    return h;
}

bool waitCycles(const JackRecorder& recorder, int cycles) {
    const int64_t start = recorder.cycles();
    return JackRecorder::waitFor([&] { return recorder.cycles() >= start + cycles; }, 10000);
}

// Keeps `cycles` cycles; the xruns told about them (-1: they did not come).
// A miss is heard within two cycles of being told, so xruns told a little
// before or after the cycles kept count as theirs.
int64_t keepCycles(JackRecorder& recorder, const AlsaDevice& device, int cycles) {
    const int64_t before = device.xruns();
    if (!waitCycles(recorder, 4)) return -1;
    recorder.keep(size_t(cycles) * Period);
    if (!JackRecorder::waitFor([&] { return recorder.kept(); }, 20000)) return -1;
    if (!waitCycles(recorder, 4)) return -1;
    return device.xruns() - before;
}

} // namespace

TEST(AlsaDevice, OnASoundServersPluginEveryFrameIsHeardOnceInTheCycleAfterItsRender) {
    JackServer server(Period, Rate);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir home;
    routeTestPcmToRecorder(home);
    JackRecorder recorder(2); // before the output: the plugin connects to it
    ASSERT_TRUE(recorder.ok());
    AlsaDevice device("tavrel_test");
    std::string error;
    ASSERT_TRUE(device.open(Period, Rate, Numbered{recorder, {}}, &error)) << error;
    ASSERT_EQ(device.periodFrames(), Period);
    const int cycles = 200;
    ASSERT_TRUE(waitCycles(recorder, 20));
    const int64_t xruns = keepCycles(recorder, device, cycles);
    ASSERT_GE(xruns, 0);
    device.close();

    // A busy machine may make the server or the thread miss a cycle; each
    // miss is told (a repeat and the silence after it), none passes unseen.
    EXPECT_LE(breaksIn(recorder.samples(0)), 2 * xruns) << "frames repeated or skipped";
    if (xruns > 0) return;
    // Each cycle takes one whole period, rendered after the recorder's
    // previous cycle: heard in the cycle right after its render.
    const Heard heard = heardIn(recorder, cycles);
    EXPECT_EQ(heard.mixed, 0);
    EXPECT_GE(heard.next, cycles * 9 / 10) << "periods heard in the cycle after their render";
}

// Renders late twice running (a machine too slow for the margin): two xruns,
// then the output renders as soon as there is room, heard a cycle later, and
// plays on whole; after a while it renders just in time again.
TEST(AlsaDevice, LateTwiceRunningOnASoundServersPluginItRendersAheadForAWhile) {
    JackServer server(Period, Rate);
    if (!server.running()) GTEST_SKIP() << server.whyNot().toStdString();
    server.useInThisProcess();
    TestDir home;
    routeTestPcmToRecorder(home);
    JackRecorder recorder(2);
    ASSERT_TRUE(recorder.ok());
    AlsaDevice device("tavrel_test");
    std::string error;
    ASSERT_TRUE(device.open(Period, Rate, Numbered{recorder, {30, 32}}, &error)) << error;
    // Both late renders told, and heard (within two cycles), before the
    // cycles kept: on a loaded machine they may come well after the start.
    ASSERT_TRUE(JackRecorder::waitFor([&] { return device.xruns() >= 2; }, 20000));
    ASSERT_TRUE(waitCycles(recorder, 8));
    const int64_t xruns = keepCycles(recorder, device, 100);
    ASSERT_GE(xruns, 0);
    EXPECT_LE(breaksIn(recorder.samples(0)), 2 * xruns);
    EXPECT_LT(heardIn(recorder, 100).next, 75) << "rendered ahead, heard a cycle later";

    ASSERT_TRUE(waitCycles(recorder, Rate * 5 / 2 / Period)); // the while is 2 s
    const int64_t again = keepCycles(recorder, device, 100);
    ASSERT_GE(again, 0);
    device.close();
    EXPECT_LE(breaksIn(recorder.samples(0)), 2 * again);
    if (again == 0) {
        EXPECT_GE(heardIn(recorder, 100).next, 90) << "just in time again";
    }
}
