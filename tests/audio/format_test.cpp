// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginefixture.h"
#include "tavrel/audio/ffmpegdecoder.h"
#include "tavrel/audio/mp3index.h"
#include "testmedia.h"

#include <QFile>
#include <cmath>

using namespace audio;

namespace {
// Checks decoding, seeking, MP3 frame scanning and the handling of damaged files, mostly on short
// clips that ffmpeg encodes during the test. The format tests share one two-second stereo source,
// encode it as each table entry says and read the result whole; that reading is then the reference
// for every seek. The later tests go through ScanMp3 or the engine, where a damaged file must
// either be refused with an error or play to a single End event.
constexpr int Frames = 2 * DefaultMixRate;

// One codec case. A lengthSlack of 0 also marks the format as lossless: its samples must then
// equal the source's, unless eightBit is set. seekTolerance is the largest difference allowed in a
// single sample after a seek.
struct Format {
    // Names the file in the suite's shared directory and, with the dot replaced, the test itself,
    // so it must be unique in the table.
    const char* file;
    QStringList encode; // ffmpeg output options
    int lengthSlack;    // frames the codec may pad or trim
    float seekTolerance;
    bool eightBit = false;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.file;
}

const std::vector<Format>& formats() {
    static const std::vector<Format> f = {
        {"s.wav", {"-c:a", "pcm_s16le"}, 0, 0.0f},
        {"s.aiff", {"-c:a", "pcm_s16be"}, 0, 0.0f},
        {"s.flac", {"-c:a", "flac"}, 0, 0.0f},
        {"alac.m4a", {"-c:a", "alac"}, 0, 0.0f},
        {"s.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 1152, 2e-3f},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "192k"}, 1024, 2e-3f},
        {"s.ogg", {"-c:a", "libvorbis", "-q:a", "5"}, 1024, 2e-3f},
        {"s.wma", {"-c:a", "wmav2", "-b:a", "192k"}, 4096, 2e-3f},
        {"s.ac3", {"-c:a", "ac3", "-b:a", "384k"}, 1536, 2e-3f},
        {"u8.wav", {"-c:a", "pcm_u8"}, 0, 0.0f, true},
    };
    return f;
}

// Two gliding tones: no two stretches of the signal look alike, so a seek
// that lands a few frames off shows.
QString makeSource(const TestDir& dir) {
    const QString src = dir.path("source.wav");
    EXPECT_TRUE(
        ffmpeg({"-f", "lavfi", "-i",
                "aevalsrc=0.4*sin(2*PI*(200+400*t)*t)|0.3*sin(2*PI*(300+250*t)*t):s=44100:d=2",
                "-c:a", "pcm_s16le", src}));
    return src;
}

std::vector<float> readAll(Decoder& d) {
    // Room for 8192 frames beyond the reported length: a read of 4096 that starts at the reported
    // end still fits, and a decoder that delivers more than it reported shows in the count instead
    // of being cut off here.
    std::vector<float> all(size_t(d.length() + 8192) * d.channels());
    int64_t got = 0;
    for (int n; (n = d.read(all.data() + got * d.channels(), 4096)) > 0;)
        got += n;
    all.resize(size_t(got) * d.channels());
    return all;
}
} // namespace

class FormatTest : public testing::TestWithParam<Format> {
protected:
    static void SetUpTestSuite() {
        dir = new TestDir;
        source = new QString(makeSource(*dir));
    }
    static void TearDownTestSuite() {
        delete source;
        delete dir;
    }
    static TestDir* dir;
    static QString* source;
};
TestDir* FormatTest::dir = nullptr;
QString* FormatTest::source = nullptr;

TEST_P(FormatTest, DecodesToTheRightLengthAndSeeksToTheExactSample) {
    const Format& f = GetParam();
    const QString path = dir->path(f.file);
    ASSERT_TRUE(ffmpeg(QStringList{"-i", *source} + f.encode + QStringList{path})) << f.file;
    Error e = Error::Ok;
    auto d = FfmpegDecoder::open(path.toStdString(), false, DefaultMixRate, &e);
    ASSERT_TRUE(d) << f.file << " error " << int(e);
    EXPECT_EQ(d->channels(), 2);
    EXPECT_EQ(d->originalBits() == 8, f.eightBit);
    EXPECT_NEAR(double(d->length()), double(Frames), double(f.lengthSlack)) << f.file;
    const auto all = readAll(*d);
    EXPECT_EQ(int64_t(all.size() / 2), d->length()) << f.file;
    // As long as FFmpeg's own decoding, or exactly the original where we
    // also honour the container's end trim (AAC in MP4).
    const QString raw = dir->path(QString(f.file) + ".f32");
    ASSERT_TRUE(ffmpeg({"-i", path, "-f", "f32le", "-ac", "2", "-ar", "44100", raw}));
    // Eight bytes a frame: two channels of 32-bit floats.
    const int64_t theirs = QFile(raw).size() / 8;
    EXPECT_TRUE(d->length() == theirs || d->length() == Frames)
        << f.file << ": ours " << d->length() << ", ffmpeg " << theirs;
    if (f.lengthSlack == 0 && !f.eightBit) {
        // Lossless: the sound itself, sample for sample (16-bit).
        auto ref = FfmpegDecoder::open(source->toStdString(), false, DefaultMixRate, &e);
        const auto want = readAll(*ref);
        ASSERT_EQ(want.size(), all.size());
        EXPECT_EQ(want, all);
    }
    // The first seek goes back from the end of the file, the next two go forward and the last goes
    // back again. With 88200 frames, the third starts at 85200 and its 2000 frames end at 87200,
    // short of the nominal end.
    for (int64_t at :
         {int64_t(1000), int64_t(DefaultMixRate + 17), int64_t(Frames - 3000), int64_t(5)}) {
        ASSERT_TRUE(d->seek(at)) << f.file << " at " << at;
        EXPECT_EQ(d->position(), at);
        std::vector<float> got(2000 * 2);
        ASSERT_EQ(d->read(got.data(), 2000), 2000);
        float worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - all[size_t(at) * 2 + i]));
        EXPECT_LE(worst, f.seekTolerance) << f.file << " at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::ValuesIn(formats()), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in these names, so s.wav becomes
    // s_wav.
    QString n = QString(info.param.file).replace('.', '_');
    return n.toStdString();
});

class MonoSourceTest : public EngineTest {};

TEST_F(MonoSourceTest, MonoOpeningFoldsTheChannelsIntoOne) {
    const QString path = dir.path("st.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2", path}));
    const Handle h = engine->createFileSource(path.toStdString(), SourceMono);
    ChannelInfo i;
    ASSERT_TRUE(engine->info(h, &i));
    EXPECT_EQ(i.channels, 1);
    // Length counts frames, not samples, so folding two channels into one leaves it at one second.
    EXPECT_EQ(engine->length(h), DefaultMixRate);
}

TEST(Mp3Index, WalksFramesPastTagsAndJunk) {
    TestDir dir;
    const QString mp3 = dir.path("a.mp3");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", mp3}));
    QByteArray bytes = dir.read(mp3);
    const auto scan = [](const QByteArray& b) {
        return ScanMp3(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
    };
    const Mp3Index clean = scan(bytes);
    ASSERT_TRUE(clean.ok);
    EXPECT_TRUE(clean.tagged);
    EXPECT_EQ(clean.samplesPerFrame, 1152);
    // Whole frames always hold more than the tone, and delay plus padding must account for the
    // rest exactly: 40 frames, for example, would be 46080 samples, leaving 1980 to trim for
    // 44100.
    EXPECT_EQ(int64_t(clean.frames.size()) * 1152 - clean.encoderDelay - clean.encoderPadding,
              DefaultMixRate);
    // Junk between frames is skipped; a cut-off last frame is left out.
    QByteArray junk = bytes;
    // Bytes of 0xFF contain the set bits that begin an MP3 frame header, so the scan has to reject
    // many false starts before it finds the tenth index's frame, now 700 bytes further on.
    junk.insert(int(clean.frames[10]), QByteArray(700, '\xFF'));
    EXPECT_EQ(scan(junk).frames.size(), clean.frames.size());
    EXPECT_EQ(scan(bytes.left(int(clean.frames.back()) + 5)).frames.size(),
              clean.frames.size() - 1);
    // The ID3 case is a bare tag header that claims far more data than its ten bytes. Its length
    // is passed explicitly because the literal contains zero bytes, at which QByteArray would
    // otherwise stop.
    for (const QByteArray& bad :
         {QByteArray(), QByteArray(4000, '\xFF'), QByteArray("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10),
          QByteArray(3000, 'x')})
        EXPECT_FALSE(scan(bad).ok);
}

class DamagedFileTest : public EngineTest {};

// 4 GB of zeros under the name of a sound file: refused as no sound, after
// reading no more than the first megabytes (a sparse file; reading it whole
// took a minute). A real file after a long run of zeros still opens.
TEST_F(DamagedFileTest, ABigFileThatIsNoSoundIsRefused) {
    for (const char* name : {"zeros.mp3", "zeros.flac", "zeros.ogg", "zeros.m4a", "zeros.wav"}) {
        SCOPED_TRACE(name);
        const QString path = dir.path(name);
        ASSERT_TRUE(QFile::resize(dir.write(name, QByteArray()), qint64(4) << 30));
        EXPECT_EQ(engine->createFileSource(path.toStdString()), 0u);
        EXPECT_NE(engine->lastError(), Error::Ok);
    }
    const QString mp3 = dir.path("tone.mp3");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", mp3}));
    QByteArray padded = dir.read(mp3);
    // The gap goes into the middle and is twice MaxGap, so real frames stand before it. Only ok is
    // checked, not how many frames were found.
    padded.insert(padded.size() / 2, QByteArray(int(MaxGap) * 2, '\0'));
    const Mp3Index cut = ScanMp3(reinterpret_cast<const uint8_t*>(padded.constData()),
                                 size_t(padded.size()));
    EXPECT_TRUE(cut.ok) << "the frames before the gap";
}

TEST_F(DamagedFileTest, CutOrGarbledFilesOpenAndPlayToAnEndOrAreRefused) {
    const QString src = dir.path("src.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2", src}));
    for (const char* name : {"d.mp3", "d.flac", "d.m4a", "d.ogg", "d.ac3", "d.wma", "d.wav"}) {
        const QString good = dir.path(QString("good_") + name);
        ASSERT_TRUE(ffmpeg({"-i", src, good}));
        const QByteArray bytes = dir.read(good);
        QByteArray garbled = bytes;
        // The garbage depends only on the position, so a failure repeats. The product stays within
        // int: the largest file, the WAV, has about 352,800 bytes, so i ends near 120,600 and the
        // product near 955 million.
        for (int i = int(bytes.size()) / 3; i < int(bytes.size()) / 3 + 3000 && i < garbled.size();
             ++i)
            garbled[i] = char((i * 7919) & 0xFF);
        for (const QByteArray& damaged : {bytes.left(bytes.size() / 2), garbled, bytes.left(300)}) {
            SCOPED_TRACE(name);
            const QString path = dir.write(name, damaged);
            const Handle h = engine->createFileSource(path.toStdString());
            if (!h) {
                EXPECT_NE(engine->lastError(), Error::Ok);
                continue;
            }
            EventLog log;
            engine->setSync(h, SyncType::End, 0, EventLog::record, &log);
            const Handle m = engine->createMixer(2, MixerEnd | MixerAutoFree);
            engine->addInput(m, h, InputFreeWithMixer);
            engine->update(m);
            // Starting at half of whatever length the damaged file reports makes it survive a seek
            // as well as plain reading.
            engine->setPosition(h, engine->length(h) / 2);
            engine->play(m, false);
            // At most 40 pulls of 4096 frames, 163,840 in all or about 3.7 seconds, which is more
            // than the undamaged two-second clip. A source that never ends therefore fails the
            // count below instead of hanging the test.
            for (int i = 0; i < 40 && log.entries.empty(); ++i) {
                pull(4096);
                engine->deliverEvents();
            }
            EXPECT_EQ(log.entries.size(), 1u);
            engine->stopChannel(m);
            // Delivers what is still queued while log exists, since the callback writes through a
            // pointer to it.
            engine->deliverEvents();
        }
    }
}
