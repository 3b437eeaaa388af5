#include "enginefixture.h"
#include "tavrel/audio/ffmpegdecoder.h"
#include "testmedia.h"

#include <QFile>
#include <cmath>

using namespace audio;

namespace {
constexpr int Frames = 2 * MixRate;

struct Format {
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
    auto d = FfmpegDecoder::open(path.toStdString(), false, &e);
    ASSERT_TRUE(d) << f.file << " error " << int(e);
    EXPECT_EQ(d->channels(), 2);
    EXPECT_EQ(d->originalBits() == 8, f.eightBit);
    EXPECT_NEAR(double(d->length()), double(Frames), double(f.lengthSlack)) << f.file;
    const auto all = readAll(*d);
    EXPECT_EQ(int64_t(all.size() / 2), d->length()) << f.file;
    if (f.lengthSlack == 0 && !f.eightBit) {
        // Lossless: the sound itself, sample for sample (16-bit).
        auto ref = FfmpegDecoder::open(source->toStdString(), false, &e);
        const auto want = readAll(*ref);
        ASSERT_EQ(want.size(), all.size());
        EXPECT_EQ(want, all);
    }
    for (int64_t at : {int64_t(1000), int64_t(MixRate + 17), int64_t(Frames - 3000), int64_t(5)}) {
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
    EXPECT_EQ(engine->length(h), MixRate);
}
