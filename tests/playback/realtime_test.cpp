// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own clock: precise QTimers, waits that run the Qt event loop,
// sound on the SDL dummy card and its events through the Qt bridge. A short
// show plays through by itself; the test waits with a generous limit.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "support/testdir.h"
#include "tavrel/audio/qtaudioevents.h"
#include "tavrel/playback/playbackengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {
struct SelectionLog : PlaybackView {
    std::vector<int> selected;
    void selectRow(int row) override { selected.push_back(row); }
};
} // namespace

TEST(RealtimePlayback, AShowAdvancesThroughEndWaitAndStartOnTheQtClock) {
    static int argc = 1;
    static char name[] = "playback_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    qputenv("SDL_AUDIODRIVER", "dummy");
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    audio::AudioEngine engine; // SDL output
    audio::QtAudioEvents bridge(engine);
    ASSERT_TRUE(engine.init(1));
    ChannelSetup channels(engine);
    CueData data;
    const QString a = writeConstWav(dir, "a.wav", 44100 / 4, 0.3f);
    const QString b = writeConstWav(dir, "b.wav", 44100 / 4, 0.3f);
    // Sound (advance at end), wait 0.2 s, sound that plays when selected.
    const std::vector<std::vector<std::pair<int, QString>>> rows = {
        {{Col::File, a}, {Col::CueType, "2"}, {Col::Advance, "1"}},
        {{Col::File, "0"}, {Col::FadeIn, "2"}, {Col::AutoPlay, "1"}},
        {{Col::File, b}, {Col::CueType, "2"}, {Col::AutoPlay, "1"}},
    };
    data.resize(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c : {Col::LevelL, Col::LevelR, Col::Level2L, Col::Level2R})
            data.set(r, c, "100");
        for (int c : {Col::FadeIn, Col::FadeTime, Col::FadeOut, Col::Advance, Col::Action,
                      Col::StartTime, Col::StopTime, Col::TimeTrigger})
            data.set(r, c, "0");
        data.set(r, Col::Reverb1, "-20");
        data.set(r, Col::Reverb2, "1000");
        data.set(r, Col::Stereo, "1");
        for (const auto& [col, text] : rows[size_t(r)])
            data.set(r, col, text);
    }
    SelectionLog view;
    TimerList timers; // QTimers
    PlaybackEngine pb(engine, channels, data, view, timers);
    std::array<int, PlaybackEngine::TriggerKeys> keys;
    keys.fill(-1);
    pb.showLoaded(keys, false, false);
    pb.gridSelect(0);
    pb.btnPlayClick();
    QElapsedTimer t;
    t.start();
    const auto done = [&] { return pb.st.SelRow == 2 && pb.st.EndedRow == 2; };
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(done());
    EXPECT_EQ(view.selected, std::vector<int>({1, 2}));
    EXPECT_TRUE(dialogs.messages.empty());
    engine.free();
}
