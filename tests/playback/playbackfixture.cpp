// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

#include <cmath>

namespace {
// Builds a playback engine on a null sound card and drives it by a stepped clock. The constructor
// wires the parts together, load() fills the show data and announces it to the engine, and run()
// then does all the moving of time. The timers' pump leads back into run(), so a wait inside the
// engine renders sound and delivers events just as a test's own step does. The rendered samples
// collect in heard, left and right in turn, and peak() and firstSound() search them by frame.
QCoreApplication* app() {
    static int argc = 1;
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals of one call.
    static char name[] = "playback_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a;
}

// Columns not set here, such as File and Power, stay empty. load() relies on that: a row with any
// text in Power makes it report a show that uses power.
CueData::Row defaultRow() {
    CueData::Row r;
    r[Col::LevelL] = r[Col::LevelR] = "100";
    r[Col::Level2L] = r[Col::Level2R] = "100";
    r[Col::FadeIn] = "0";
    r[Col::Loop] = "0";
    for (int c = Col::Eq1; c <= Col::Eq5; ++c)
        r[c] = "0";
    r[Col::Reverb1] = "-20";
    r[Col::Reverb2] = "1000";
    r[Col::FadeTime] = "0";
    r[Col::CueType] = "0";
    r[Col::Advance] = "0";
    r[Col::AutoPlay] = "0";
    r[Col::Speakers] = "0";
    r[Col::TriggerKey] = "0";
    r[Col::Action] = "0";
    r[Col::Stereo] = "1";
    r[Col::FadeOut] = "0";
    r[Col::NetPorts] = "0";
    r[Col::TimeTrigger] = "0";
    r[Col::TimeRefCue] = "0";
    r[Col::TimeOffset] = "0";
    r[Col::StartTime] = "0";
    r[Col::StopTime] = "0";
    return r;
}
} // namespace

QStringList RecordingView::entries(const QString& what) const {
    QStringList out;
    for (const QString& e : log) {
        // Cuts off the time stamp, which is the first word: "1230 colour 4 00ff00" becomes "colour
        // 4 00ff00".
        const QString body = e.section(' ', 1);
        if (body.contains(what)) out << body;
    }
    return out;
}

long long RecordingView::timeOf(const QString& what) const {
    for (const QString& e : log)
        if (e.section(' ', 1) == what) return e.section(' ', 0, 0).toLongLong();
    return -1;
}

PlaybackTest::PlaybackTest() {
    app();
    auto b = std::make_unique<audio::NullBackend>(std::vector<int>{2});
    // The plain pointer is taken before ownership moves to the engine, so backend and device are
    // usable only while engine exists.
    backend = b.get();
    engine = std::make_unique<audio::AudioEngine>(std::move(b));
    EXPECT_TRUE(engine->init(1));
    device = backend->device(0);
    channels = std::make_unique<ChannelSetup>(*engine);
    view.clock = &timers;
    PlaybackLinks links{&midi, &lighting, &osc, &power, nullptr};
    pb = std::make_unique<PlaybackEngine>(*engine, *channels, data, view, timers, links);
    // A playlist's next entry opens at the run timer's first tick: tests step
    // through the same frames on every run.
    pb->openAhead = std::launch::deferred;
    timers.setPump([this](int ms) { run(ms); });
}

PlaybackTest::~PlaybackTest() {
    // The playback engine was built on references to the audio engine and the channels, so it has
    // to go before the audio engine is freed.
    pb.reset();
    engine->free();
}

void PlaybackTest::load(const std::vector<CueFields>& rows) {
    data.resize(int(rows.size()));
    std::array<int, PlaybackEngine::TriggerKeys> triggers;
    // -1 marks a key without a cue. If two rows name the same key, the later row takes it.
    triggers.fill(-1);
    bool power = false;
    for (int i = 0; i < int(rows.size()); ++i) {
        CueData::Row r = defaultRow();
        for (const auto& [col, text] : rows[size_t(i)])
            r[size_t(col)] = text;
        for (int c = 0; c < Col::Count; ++c)
            data.set(i, c, r[size_t(c)]);
        const int key = r[Col::TriggerKey].toInt();
        if (key > 0 && key < PlaybackEngine::TriggerKeys) triggers[size_t(key)] = i;
        power |= !r[Col::Power].isEmpty();
    }
    pb->showLoaded(triggers, power, false);
}

void PlaybackTest::run(int ms) {
    // By the clock: waits inside the engine during these steps move it too.
    const long long end = timers.now() + ms;
    // The loop compares clock times and does not count steps: a wait inside advance() may already
    // have passed the end. A length that is no multiple of 10 is rounded up, so 25 runs 30 ms.
    while (timers.now() < end) {
        // 441 frames are 10 ms at 44100 Hz, the same amount the timers advance below. The two must
        // match, or frameAt() no longer finds the sample for a clock time.
        const auto& out = device->render(441);
        heard.insert(heard.end(), out.begin(), out.end());
        // The clock reaches the end of the frames just heard, then their events
        // arrive (stamped with that time).
        timers.advance(10);
        engine->deliverEvents();
    }
}

void PlaybackTest::runUntil(const std::function<bool()>& done, int limitMs) {
    // The limit counts steps of 10 ms, not clock time, so waits inside the engine can carry the
    // clock beyond limitMs.
    for (int t = 0; t < limitMs && !done(); t += 10)
        run(10);
}

float PlaybackTest::peak(double fromMs, double toMs) const {
    float p = 0;
    // heard holds two samples per frame, so half its size is the number of frames. A window
    // reaching past what was rendered is cut there.
    const long long end = std::min<long long>(frameAt(toMs), (long long)heard.size() / 2);
    for (long long f = frameAt(fromMs); f < end; ++f)
        p = std::max(p, std::abs(left(f)));
    return p;
}

long long PlaybackTest::firstSound(double fromMs) const {
    for (long long f = frameAt(fromMs); f < (long long)heard.size() / 2; ++f)
        if (left(f) != 0) return f;
    return -1;
}
