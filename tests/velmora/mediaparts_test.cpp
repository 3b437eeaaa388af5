// SPDX-License-Identifier: GPL-3.0-or-later
// The media player's parts that need no media: frame fitting, the sound ring
// and the volume stage.
#include "support/testdir.h"
#include "velmora/media/audioring.h"
#include "velmora/media/framefit.h"
#include "velmora/media/mediadevices.h"

#include <QDir>

#include <gtest/gtest.h>
#include <numeric>

// Feeds hand-worked values to four helpers and compares exact results, with no state carried from
// one test to the next. The fitting and volume tests run a table of cases through one call. The
// ring test is a single sequence in which each step depends on the fill left by the one before, so
// its lines can't be reordered. The camera test builds two temporary folders and passes them as
// the device and system roots.
TEST(FitFrameSize, FollowsTheAspectRule) {
    // A ratio of 0 keeps the frame's own shape after the pixel aspect is applied (720 * 64 / 45 =
    // 1024), -1 fills the drawing area, and a positive value is the width over height to use.
    struct Case {
        QSize frame;
        double sar;
        QSize drawing;
        double ratio;
        QSize expected;
    };
    const Case cases[] = {
        {{160, 120}, 1, {320, 320}, 0, {320, 240}},  // the file's shape, width bound
        {{160, 120}, 1, {800, 300}, 0, {400, 300}},  // height bound
        {{160, 120}, 1, {320, 320}, -1, {320, 320}}, // fill
        {{160, 120}, 1, {320, 320}, 16.0 / 9, {320, 180}},
        {{160, 120}, 1, {1600, 900}, 4.0 / 3, {1200, 900}},
        {{720, 576}, 64.0 / 45, {1024, 1024}, 0, {1024, 576}}, // anamorphic PAL: 16:9
        {{160, 120}, 1, {}, 0, {160, 120}},                    // no drawing size yet
        {{720, 576}, 64.0 / 45, {}, 0, {1024, 576}},
        {{97, 61}, 0, {97, 61}, 0, {97, 61}}, // odd sizes, unknown pixel aspect
        {{1920, 1080}, 1, {3, 1}, 0, {2, 1}}, // tiny window: never zero
        {{0, 0}, 1, {320, 240}, 0, {}},       // no frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitFrameSize(c.frame, c.sar, c.drawing, c.ratio), c.expected)
            << c.frame.width() << "x" << c.frame.height() << " in " << c.drawing.width() << "x"
            << c.drawing.height() << " ratio " << c.ratio;
}

TEST(AudioRing, KeepsOrderAcrossTheWrapAndRefusesOverflow) {
    AudioRing ring(10);
    std::vector<float> in(7), out(10);
    std::iota(in.begin(), in.end(), 1.0f);
    EXPECT_EQ(ring.write(in.data(), 7), 7u);
    EXPECT_EQ(ring.read(out.data(), 5), 5u); // 1..5
    EXPECT_EQ(ring.write(in.data(), 7), 7u); // wraps: holds 6 7 1..7
    EXPECT_EQ(ring.space(), 1u);
    // The unread samples must survive a full ring: 9 of 10 places are taken, so one sample goes in
    // and the return value tells the caller that six did not.
    EXPECT_EQ(ring.write(in.data(), 7), 1u); // only one more fits
    EXPECT_EQ(ring.read(out.data(), 10), 10u);
    const std::vector<float> expected{6, 7, 1, 2, 3, 4, 5, 6, 7, 1};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ring.read(out.data(), 10), 0u);
    ring.write(in.data(), 3);
    ring.clear();
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.space(), 10u);
}

TEST(ApplyVolume, ScalesByVolumeOver128) {
    struct Case {
        int volume;
        float gain;
    };
    // Volumes outside 0 to 128 act as the nearest end: 200 leaves the samples unchanged like 128,
    // and -5 silences them like 0.
    for (const Case c : {Case{0, 0.0f}, Case{32, 0.25f}, Case{64, 0.5f}, Case{128, 1.0f},
                         Case{200, 1.0f}, Case{-5, 0.0f}}) {
        // ApplyVolume scales the buffer in place, so each case needs fresh samples.
        std::vector<float> s{1.0f, -0.5f, 0.25f};
        ApplyVolume(s.data(), s.size(), c.volume);
        EXPECT_FLOAT_EQ(s[0], c.gain) << c.volume;
        EXPECT_FLOAT_EQ(s[1], -0.5f * c.gain) << c.volume;
        EXPECT_FLOAT_EQ(s[2], 0.25f * c.gain) << c.volume;
    }
}

TEST(VideoInputs, ListsCamerasInNumberOrderWithTheirNames) {
    TestDir dev, sys;
    // Only "video" followed by a number counts. Text order would put video10 ahead of video2.
    for (const char* name : {"video10", "video2", "video0", "videox", "video", "vbi0"})
        dev.write(name, "");
    // video2 gets no system entry and video10 a blank name, so both are listed by bare path.
    QDir(sys.root()).mkpath("video0");
    QDir(sys.root()).mkpath("video10");
    sys.write("video0/name", "Integrated Camera\n");
    sys.write("video10/name", "  \n");
    const QStringList expected{"Integrated Camera (" + dev.path("video0") + ")", dev.path("video2"),
                               dev.path("video10")};
    EXPECT_EQ(VideoInputsIn(dev.root(), sys.root()), expected);
    EXPECT_TRUE(VideoInputsIn(dev.path("none"), sys.root()).isEmpty());
}
