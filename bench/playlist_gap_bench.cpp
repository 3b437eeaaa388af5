// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist entries joined on the null card: for each format, the frames of
// silence (or, negative, of overlap) between the end of entry 1 and the start
// of entry 2, beyond what the decoded files hold themselves. 0 is a join
// sample by sample. Prints "playlist_gap_frames_<format> N".
//
// The next entry opens on its own thread while the first plays, as in the
// program; the run waits (in real time) until it has opened, as any entry
// longer than an open does, then renders as fast as it can, except that the
// periods that fall due while the main thread handles an event are rendered
// before the next one is delivered, as a card would play them.
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/playback/playbackengine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

constexpr float Silence = 1e-3f;

bool makeTone(const QString& out, int freq, double seconds) {
    const QString tone =
        QString("sine=frequency=%1:duration=%2:sample_rate=44100").arg(freq).arg(seconds);
    return QProcess::execute("ffmpeg", {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i", tone,
                                        "-ac", "2", out}) == 0;
}

// The left channel of a file as the engine decodes it.
std::vector<float> decodeLeft(const QString& path) {
    audio::Error e = audio::Error::Ok;
    auto d = audio::AudioEngine::openFile(path.toStdString(), 0, audio::DefaultMixRate, &e);
    if (!d) return {};
    const int channels = d->channels();
    std::vector<float> all(size_t(d->length()) * size_t(channels));
    int64_t got = 0;
    for (int n = 1; got < d->length() && n > 0; got += n)
        n = d->read(all.data() + got * channels, int(d->length() - got));
    std::vector<float> left(static_cast<size_t>(got));
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = all[i * size_t(channels)];
    return left;
}

long long leadingSilence(const std::vector<float>& s) {
    long long n = 0;
    while (n < (long long)s.size() && std::abs(s[size_t(n)]) <= Silence)
        ++n;
    return n;
}

long long trailingSilence(const std::vector<float>& s) {
    long long n = 0;
    while (n < (long long)s.size() && std::abs(s[s.size() - 1 - size_t(n)]) <= Silence)
        ++n;
    return n;
}

// One playlist cue of the two entries played through the playback engine;
// returns the gap in frames, or a huge number when something failed.
long long gapFrames(const QString& first, const QString& second, const QString& list) {
    auto nulls = std::make_unique<audio::NullBackend>(std::vector<int>{2});
    audio::NullDevice* device = nullptr;
    audio::NullBackend* backend = nulls.get();
    audio::AudioEngine engine(std::move(nulls));
    engine.init(1);
    device = backend->device(0);
    ChannelSetup channels(engine);
    CueData data;
    data.resize(1);
    const std::pair<int, const char*> cells[] = {
        {Col::LevelL, "100"}, {Col::LevelR, "100"},  {Col::Level2L, "100"},  {Col::Level2R, "100"},
        {Col::FadeIn, "0"},   {Col::FadeTime, "0"},  {Col::FadeOut, "0"},    {Col::CueType, "2"},
        {Col::Advance, "0"},  {Col::Reverb1, "-20"}, {Col::Reverb2, "1000"}, {Col::StartTime, "0"},
        {Col::StopTime, "0"}, {Col::Stereo, "1"},    {Col::Loop, "0"}};
    for (const auto& [col, text] : cells)
        data.set(0, col, text);
    data.set(0, Col::File, list);
    PlaybackView view;
    TimerList timers{TimerList::Clock::Stepped};
    long long gap = 1LL << 40;
    {
        PlaybackEngine pb(engine, channels, data, view, timers);
        std::array<int, PlaybackEngine::TriggerKeys> keys;
        keys.fill(-1);
        pb.showLoaded(keys, false, false);
        pb.gridSelect(0);
        std::vector<float> out;
        const auto period = [&] {
            const std::vector<float>& frames = device->render(441);
            for (size_t i = 0; i < frames.size(); i += 2)
                out.push_back(frames[i]);
            timers.advance(10);
        };
        // A card plays on while the main thread handles events: the periods
        // due meanwhile are rendered before the next events are delivered.
        double owed = 0;
        const auto step = [&] {
            period();
            const auto start = std::chrono::steady_clock::now();
            engine.deliverEvents();
            owed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (; owed >= 0.01; owed -= 0.01)
                period();
        };
        step();
        const long long go = (long long)out.size();
        pb.btnPlayClick();
        const auto opened = [&] {
            NextEntry* next = pb.rowState(0).next.get();
            return next && (next->source || (next->opening.valid() &&
                                             next->opening.wait_for(std::chrono::seconds(0)) ==
                                                 std::future_status::ready));
        };
        for (int i = 0; i < 30000 && !opened(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::vector<float> one = decodeLeft(first), two = decodeLeft(second);
        const long long length = (long long)one.size();
        for (int t = 0; t < 500 && (long long)out.size() < go + length + (long long)two.size(); ++t)
            step();
        const long long expected = go + length + leadingSilence(two);
        for (long long f = go + length - trailingSilence(one); f < (long long)out.size(); ++f)
            if (std::abs(out[size_t(f)]) > Silence) {
                gap = f - expected;
                break;
            }
    }
    engine.free();
    return gap;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    for (const char* format : {"ogg", "mp3", "wav"}) {
        const QString first = dir.filePath(QString("one.") + format);
        const QString second = dir.filePath(QString("two.") + format);
        const QString list = dir.filePath(QString("list_") + format + ".m3u");
        if (!makeTone(first, 440, 1.993) || !makeTone(second, 660, 1)) {
            std::fprintf(stderr, "playlist_gap_bench: ffmpeg cannot make %s files\n", format);
            return 1;
        }
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        f.write((first + "\n" + second + "\n").toUtf8());
        f.close();
        std::printf("playlist_gap_frames_%s %lld\n", format, gapFrames(first, second, list));
    }
    return 0;
}
