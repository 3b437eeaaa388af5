// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform's peak scan on real files: columns against the samples put in
// them, against FFmpeg's own decode of compressed files, a short file, and a
// scan stopped half-way.
#include "tavrel/audio/decoder.h"
#include "tavrel/audio/peaklevels.h"
#include "tavrel/audio/peakscan.h"
#include "testmedia.h"

#include <QFile>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

using audio::PeakScan;

namespace {

constexpr int Columns = 476;
constexpr int OnePixel = 328; // 32768 / 100: one pixel of the plot's half height

bool waitDone(const PeakScan& scan) {
    for (int i = 0; i < 6000 && !scan.done(); ++i)
        QThread::msleep(10);
    return scan.done();
}

// A decaying burst every 0.29 s, each of its own height per side: a column's
// peak moves as soon as samples land in the wrong column.
float burst(int frame, int channel) {
    const double t = frame / 44100.0;
    const int i = int(t / 0.29);
    const double since = t - i * 0.29;
    const double height =
        channel == 0 ? 0.1 + 0.8 * ((i * 37) % 19) / 18.0 : 0.05 + 0.9 * ((i * 11) % 13) / 12.0;
    return float(height * std::exp(-since / 0.02) * std::sin(2 * M_PI * 1000 * t));
}

} // namespace

TEST(PeakScan, EachColumnHoldsTheHighestPeakOfItsOwnFrames) {
    // 1000 frames per column; column k has one spike per side at its own
    // place, on its first and last frame included, over a low hum.
    TestDir dir;
    const int fpc = 1000;
    auto spikeAt = [](int k) { return k % 3 == 0 ? 0 : k % 3 == 1 ? fpc - 1 : (k * 7919) % fpc; };
    auto height = [](int k, int c) {
        return float(0.05 + 0.9 * ((k * (c ? 11 : 37)) % 50) / 49.0);
    };
    const QString wav = writeFloatWav(dir, "spikes.wav", Columns * fpc + 37, 2, [&](int i, int c) {
        const int k = i / fpc;
        if (k < Columns && i % fpc == spikeAt(k)) return (c ? -1 : 1) * height(k, c);
        return 0.01f;
    });
    PeakScan scan(Columns);
    ASSERT_EQ(PeakScan::framesPerColumn(Columns * fpc + 37, Columns, 44100), fpc);
    scan.start(wav.toStdString(), fpc, 44100);
    ASSERT_TRUE(waitDone(scan));
    for (int k = 0; k < Columns; ++k) {
        EXPECT_NEAR(scan.left(k), height(k, 0) * 32768, 1) << "column " << k;
        EXPECT_NEAR(scan.right(k), height(k, 1) * 32768, 1) << "column " << k;
    }
}

// The levels answer every run of blocks with the highest peak of each side,
// as a walk over the blocks does: runs of every length at every offset,
// runs past the end, and a count of blocks that is no power of two.
TEST(PeakLevels, ARunOfBlocksGivesTheHighestPeakOfEachSide) {
    TestDir dir;
    const int blocks = 1000, frames = 7; // one frame of each block holds its spike
    const auto left = [](int b) { return float((b * 7919) % 997) / 997.0f; };
    const auto right = [](int b) { return float((b * 104729) % 991) / 991.0f; };
    const QString wav = writeFloatWav(dir, "blocks.wav", blocks * frames, 2, [&](int i, int c) {
        if (i % frames != (i / frames) % frames) return 0.0f;
        return c ? -right(i / frames) : left(i / frames);
    });
    PeakScan scan(blocks);
    scan.start(wav.toStdString(), frames, 44100);
    ASSERT_TRUE(waitDone(scan));
    audio::PeakLevels levels;
    levels.build(scan);
    ASSERT_EQ(levels.blocks(), blocks);
    for (int first = 0; first < blocks; first += 37)
        for (int length : {0, 1, 2, 3, 5, 64, 100, 511, 1000, 2000}) {
            uint32_t want = 0;
            for (int b = first; b < std::min(first + length, blocks); ++b)
                want = audio::PeakLevels::higher(want, scan.peak(b));
            ASSERT_EQ(levels.peak(first, first + length), want) << first << " + " << length;
        }
    EXPECT_EQ(levels.peak(blocks, blocks + 10), 0u);
    EXPECT_EQ(audio::PeakLevels::higher(0x00020009, 0x00070003), 0x00070009u);
}

TEST(PeakScan, ShortFileUsesTwentyMillisecondsPerColumnAndFillsOnlyTheLeft) {
    TestDir dir;
    const int frames = 3 * 44100; // 150 columns of 0.02 s
    const QString wav = writeConstWav(dir, "short.wav", frames, 0.5f);
    const int64_t fpc = PeakScan::framesPerColumn(frames, Columns, 44100);
    EXPECT_EQ(fpc, 882);
    EXPECT_EQ(PeakScan::framesPerColumn(frames, Columns, 48000), 960);
    PeakScan scan(Columns);
    scan.start(wav.toStdString(), fpc, 44100);
    ASSERT_TRUE(waitDone(scan));
    for (int k = 0; k < Columns; ++k)
        EXPECT_EQ(scan.peak(k), k < 150 ? (16384u | 16384u << 16) : 0u) << "column " << k;
}

TEST(PeakScan, CompressedFilesMatchFfmpegsOwnDecodeWithinOnePixel) {
    TestDir dir;
    const QString wav = writeFloatWav(dir, "bursts.wav", 20 * 44100, 2, burst);
    struct Case {
        const char* name;
        QStringList codec;
        int mixRate;
        int threads;
    };
    const Case cases[] = {
        {"bursts.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 1},
        {"bursts.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 4},
        {"bursts.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 48000, 3},
        {"bursts.m4a", {"-c:a", "aac", "-b:a", "192k"}, 44100, 0},
        {"bursts.ogg", {"-c:a", "libvorbis", "-q:a", "6"}, 48000, 0},
        {"bursts.flac", {"-c:a", "flac"}, 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.mixRate) + ", " +
                     std::to_string(c.threads) + " threads");
        const QString file = dir.path(c.name);
        if (!QFile::exists(file)) {
            ASSERT_TRUE(ffmpeg(QStringList{"-i", wav} + c.codec + QStringList{file}));
        }
        long long fpc = 0;
        const std::vector<uint32_t> expected = ffmpegPeaks(dir, file, c.mixRate, Columns, &fpc);
        ASSERT_EQ(expected.size(), size_t(Columns));
        PeakScan scan(Columns);
        scan.start(file.toStdString(), fpc, c.mixRate, c.threads);
        ASSERT_TRUE(waitDone(scan));
        int worst = 0, lastHeard = 0;
        for (int k = 0; k < Columns; ++k) {
            if (scan.left(k) > OnePixel) lastHeard = k;
            worst =
                std::max({worst, std::abs(int(scan.left(k)) - int(expected[size_t(k)] & 0xFFFF)),
                          std::abs(int(scan.right(k)) - int(expected[size_t(k)] >> 16))});
        }
        EXPECT_LT(worst, OnePixel);
        EXPECT_GT(lastHeard, Columns - 10); // through to the end
    }
}

TEST(PeakScan, AbortStopsTheScanAtOnceAndAFileThatIsNoSoundIsUnreadable) {
    // Five minutes of MP3: 30 copies of 10 s without a tag make one stream.
    TestDir dir;
    const QString part = dir.path("part.mp3");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-ac", "2", "-c:a",
                        "libmp3lame", "-write_xing", "0", part}));
    QFile in(part);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString longFile = dir.write("long.mp3", in.readAll().repeated(30));
    PeakScan scan(Columns);
    scan.start(longFile.toStdString(), PeakScan::framesPerColumn(300 * 44100, Columns, 44100),
               44100, 1);
    scan.abort();
    EXPECT_TRUE(scan.done());
    EXPECT_EQ(scan.peak(Columns - 1), 0u);
    EXPECT_TRUE(scan.readable());

    // Restarted, it runs through.
    scan.start(longFile.toStdString(), PeakScan::framesPerColumn(300 * 44100, Columns, 44100),
               44100);
    ASSERT_TRUE(waitDone(scan));
    EXPECT_GT(scan.left(Columns - 1), 0);

    scan.start(dir.write("text.mp3", "not a sound").toStdString(), 882, 44100);
    ASSERT_TRUE(waitDone(scan));
    EXPECT_FALSE(scan.readable());
    EXPECT_EQ(scan.peak(0), 0u);
}

TEST(PeakScan, MidiFileIsRenderedAndScanned) {
    // Type 0, 96 ticks a quarter at 120 bpm: middle C for half a second.
    const QByteArray track = QByteArray::fromHex("00c000"     // piano
                                                 "00903c64"   // C on
                                                 "60803c00"   // off a quarter later
                                                 "00ff2f00"); // end of track
    const QByteArray song = "MThd" + QByteArray::fromHex("00000006000000010060") + "MTrk" +
                            QByteArray::fromHex("000000") + char(track.size()) + track;
    TestDir dir;
    const QString path = dir.write("note.MID", song);
    audio::Error error = audio::Error::Ok;
    const auto decoder = audio::openPlotFile(path.toStdString(), 44100, &error);
    ASSERT_TRUE(decoder) << int(error);
    const int64_t fpc = PeakScan::framesPerColumn(decoder->length(), Columns, 44100);
    PeakScan scan(Columns);
    scan.start(path.toStdString(), fpc, 44100);
    ASSERT_TRUE(waitDone(scan));
    EXPECT_TRUE(scan.readable());
    EXPECT_EQ(fpc, 882);           // a short file: 0.02 s a column
    EXPECT_GT(scan.left(10), 100); // the note sounds at 0.2 s
    EXPECT_GT(scan.right(10), 100);
}
