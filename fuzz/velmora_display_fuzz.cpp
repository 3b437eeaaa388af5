// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary messages to the player with its real display (fader,
// cross-fade, layout, position timer) on a manual clock, then lets the
// display's timers run for a while. The media players are stand-ins that
// open every file at once. The first byte chooses the state the message meets.
#include "common/dialogs.h"
#include "common/win1252.h"
#include "fuzz/silentdialogs.h"
#include "velmora/core/velmoraplayer.h"
#include "velmora/display/videomediadisplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

// Opens anything at once (10 s, or a picture), plays nothing.
class InstantPlayer : public MediaPlayer {
public:
    explicit InstantPlayer(ManualClock& clock) : clock_(clock) {}
    void setEvents(Events events) override { events_ = std::move(events); }
    bool TryOpen(const QString&, bool) override {
        // The opened event comes from the clock, not from inside TryOpen: the caller has its
        // return value first, and the event waits until the clock is advanced. The handler is
        // looked up when the event fires, so one set after TryOpen is still called.
        clock_.after(1, [this] {
            if (events_.opened) events_.opened(10000000, QSize(16, 9));
        });
        return true;
    }
    bool openDevice(const QString&, const QString&) override { return true; }
    void resume() override {}
    void pause() override {}
    void stopAndWait() override {}
    bool seek(int64_t, bool) override { return true; }
    void stepFrame() override {}
    void setVolume(int v) override { volume_ = v; }
    int volume() const override { return volume_; }
    void setAudioDevice(const QString&) override {}
    void setFilterChain(const QString&) override {}
    void sendFilterCommand(const QString&, const QString&, const QString&) override {}
    void setAspectRatio(double) override {}
    void setDrawingSize(QSize) override {}
    QImage currentFrame() const override { return {}; }
    State state() const override { return State::Playing; }
    // The position stands at 0 while state() says Playing, and no event but opened is raised, so a
    // clip never reaches its end by itself.
    int64_t position() const override { return 0; }
    int64_t duration() const override { return 10000000; }

private:
    ManualClock& clock_;
    Events events_;
    int volume_ = 0;
};

// Built once and kept for the whole run. The display's player factory captures this object and its
// clock, so it must stay where it was built.
struct Harness {
    Harness() {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "velmora_display_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        qputenv("TAVREL_BUS_DIR", dir.filePath("bus").toLocal8Bit());
        setDialogs(&dialogs);
        QFile ini(dir.filePath("velmora.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Settings]\nComPort=NONE\nLogging=0\nDelayInterval=0\n");
        // Closing writes out the buffered text before the player is given the path.
        ini.close();
        display = new VideoMediaDisplay(
            [this] { return std::unique_ptr<MediaPlayer>(new InstantPlayer(clock)); }, clock,
            MediaDevices{{}, [] { return QStringList{"/dev/video0"}; }});
        display->setVideoArea(QSize(640, 360));
        player = new VelmoraPlayer(dir.filePath("velmora.ini"), display);
        player->start();
        player->autoConnectTimer().stop();
    }
    QCoreApplication* app;
    QTemporaryDir dir;
    SilentDialogs dialogs;
    ManualClock clock;
    VideoMediaDisplay* display;
    VelmoraPlayer* player;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    // Without a first byte there are no flags, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // Stops what the last input left running while the state still describes it; the reset comes
    // after.
    h.player->stopCommand(true);
    PlayerState& s = h.player->state();
    const PlayerState fresh;
    s = fresh;
    // Flag byte 0x16 (16 + 4 + 2) gives Darkness 255, a current file, TimePosition on, NoHost off
    // and FadeAdjust 100. Bits 5 to 7 change nothing.
    s.NoHost = flags & 1;
    s.Darkness = (flags & 2) ? 255 : 0;
    s.CurrentFile = (flags & 4) ? QStringLiteral("/nonexistent/clip.mp4") : QString();
    // Resetting the state does not set these two, so each input sets them itself.
    h.player->settings().FadeAdjust = (flags & 8) ? 0 : 100;
    h.player->settings().TimePosition = flags & 16;

    h.player->Parsemsg(fromWin1252(bytes));
    // A file opened by the message reports opened in here, 1 tick after TryOpen.
    h.clock.advance(2000); // the timers run: fades, cross-fade, positions, ramp
    return 0;
}
