// Video cues played by the real velmora program over the real links.
#include "audio/testmedia.h"
#include "playback/playbackfixture.h"
#include "support/velmoraprocess.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/control/videotransport.h"
#include "velmora/testhost.h"

namespace {

class RealVideoTest : public PlaybackTest {
protected:
    RealVideoTest() {
        qputenv("TAVREL_BUS_DIR", dir.root().toUtf8());
        base = FreePorts(6);
        clip = dir.path("red.mp4");
        ffmpeg(
            {"-f", "lavfi", "-i", "color=c=red:s=160x120:r=25:d=2", "-pix_fmt", "yuv420p", clip});
    }
    ~RealVideoTest() override { qtEngine.reset(); }
    void make(const QString& videoPort) {
        VideoTransport::Config config;
        config.VideoPort = videoPort;
        config.NetPort = base;
        config.NetVideo = base + 2;
        config.ListenAddress = QHostAddress::LocalHost;
        transport = std::make_unique<VideoTransport>(config);
        control = std::make_unique<VideoControl>(*transport, data, view, qtTimers);
        ConnectReplies(*transport, *control, transport.get());
        PlaybackLinks links{&midi, &lighting, &osc, &power, control.get()};
        qtEngine =
            std::make_unique<PlaybackEngine>(*engine, *channels, data, view, qtTimers, links);
        control->attach(qtEngine.get());
    }
    void loadShow() {
        load({{{Col::File, clip + ";0"},
               {Col::CueType, "4"},
               {Col::Advance, "1"},
               {Col::VideoX, "0"},
               {Col::VideoY, "0"},
               {Col::VideoW, "160"},
               {Col::VideoH, "120"}},
              {{Col::File, "0"}}});
        std::array<int, PlaybackEngine::TriggerKeys> none;
        none.fill(-1);
        qtEngine->showLoaded(none, false, true);
    }
    // Prepares and fires the first cue, then follows it to its end.
    void playToTheEnd() {
        view.selectRow(0);
        qtEngine->gridSelect(0);
        EXPECT_TRUE(control->main().Opened) << "the player answered \"open\" within 4 s";
        EXPECT_FALSE(qtEngine->st.CueFault);
        qtEngine->btnPlayClick();
        EXPECT_TRUE(WaitFor([&] { return colourOf(0) == Colours::Green; }, 20000))
            << "\"pict\" turns the row green";
        EXPECT_TRUE(WaitFor([&] { return control->main().Done; }, 20000));
        EXPECT_EQ(colourOf(0), TypeColours::Purple);
        EXPECT_TRUE(WaitFor([&] { return qtEngine->st.SelRow == 1; }, 5000))
            << "Adv at End moves on";
    }

    int base = 0;
    QString clip;
    TimerList qtTimers{TimerList::Clock::Qt};
    std::unique_ptr<VideoTransport> transport;
    std::unique_ptr<VideoControl> control;
    std::unique_ptr<PlaybackEngine> qtEngine;
};

} // namespace

TEST_F(RealVideoTest, AVideoCuePlaysOnVelmoraOverTheNetworkToItsEnd) {
    ASSERT_NE(base, 0);
    ASSERT_TRUE(QFile::exists(clip));
    make("NET");
    ASSERT_TRUE(transport->startServers());
    Velmora velmora(dir, "main", NetworkPlayer(base));
    ASSERT_TRUE(WaitFor([&] { return transport->MainConnected(); }, 20000));
    loadShow();
    playToTheEnd();

    // A file the player cannot render: its "error" refuses the cue.
    clip = dir.write("broken.mp4", "not a video");
    loadShow();
    qtEngine->gridSelect(0);
    EXPECT_TRUE(WaitFor([&] { return qtEngine->st.CueFault; }, 20000));
    const auto told = [&](const QString& title) {
        return std::any_of(dialogs.messages.begin(), dialogs.messages.end(),
                           [&](const DialogMessage& m) { return m.title == title; });
    };
    EXPECT_TRUE(told("Check Host Computer"));
}

TEST_F(RealVideoTest, AVideoCuePlaysOnVelmoraOverTheLocalBus) {
    ASSERT_TRUE(QFile::exists(clip));
    make("WINDOWS");
    ASSERT_TRUE(transport->listenBus("Tavrel"));
    Velmora velmora(dir, "main", "ComPort=NONE\n");
    ASSERT_TRUE(WaitFor(
        [] { return LocalBus::answers(LocalBus::windowName("TFormVelmora", "Tavrel Video")); },
        20000));
    loadShow();
    playToTheEnd();
}
