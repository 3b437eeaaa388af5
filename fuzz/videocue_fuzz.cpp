// SPDX-License-Identifier: GPL-3.0-or-later
// Any text as the command text of a video cue (main, slave or network, by the
// first byte), prepared and fired on the playback engine: nothing crashes, and
// every message to a player is one command line (no line end, no NUL).
#include "silentdialogs.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/playbackengine.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

struct CheckedSends : VideoSends {
    static void check(const QString& m) {
        if (m.contains(QLatin1Char('\r')) || m.contains(QLatin1Char('\n')) || m.contains(QChar(0)))
            std::abort();
    }
    void SendMsg(const QString& m) override { check(m); }
    void SendHostMsg(const QString& m) override { check(m); }
    void SendSlaveMsg(const QString& m) override { check(m); }
    void SendNetVideo(const QString& m, int) override { check(m); }
    void setSlaveCue(bool) override {}
    bool MainLinked() const override { return true; }
    bool SlaveLinked() const override { return true; }
    int NetConnected(int) const override { return 1; }
};

// A folder holding a video and a picture: a text after a byte with bit 3 set
// starts with its path, so that texts naming them get past the file check.
const QString& mediaFolder() {
    static QTemporaryDir dir;
    static const bool made = [] {
        for (const char* name : {"clip.mp4", "still.png"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            if (!f.open(QIODevice::WriteOnly)) return false;
        }
        return true;
    }();
    static const QString path = made ? dir.path() + '/' : QString();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentDialogs silent;
    setDialogs(&silent);
    static audio::AudioEngine engine(std::make_unique<audio::NullBackend>());
    static const bool started = engine.init(1);
    (void)started;
    if (size == 0 || mediaFolder().isEmpty()) return 0;
    static const char* types[] = {"4", "5", "8"};
    const QString text =
        (data[0] & 8 ? mediaFolder() : QString()) +
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    ChannelSetup channels(engine);
    CueData cues;
    cues.resize(2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < Col::Count; ++c)
            cues.set(r, c, QStringLiteral("0"));
    cues.set(0, Col::File, text);
    cues.set(0, Col::CueType, QLatin1String(types[data[0] % 3]));
    cues.set(0, Col::NetPorts, QString::number(data[0] >> 4));
    PlaybackView view;
    TimerList timers(TimerList::Clock::Stepped);
    CheckedSends sends;
    VideoControl video(sends, cues, view, timers);
    PlaybackLinks links;
    links.video = &video;
    PlaybackEngine pb(engine, channels, cues, view, timers, links);
    video.attach(&pb);
    std::array<int, PlaybackEngine::TriggerKeys> triggers;
    triggers.fill(-1);
    pb.showLoaded(triggers, false, true);
    pb.gridSelect(0);
    pb.btnPlayClick();
    return 0;
}
