// SPDX-License-Identifier: GPL-3.0-or-later
// Any lines as the replies of the video players (main, slave, network
// players, also numbers no player has) and of the lighting program, handed to
// their handlers on a small show of video cues that play, hold at a time
// point or wait for their players. Nothing crashes; only rows of the show are
// coloured, selected or marked; the players' marks stay in range; one reply
// advances the selection at most once, and a repeated "done" not at all.
#include "common/win1252.h"
#include "silentdialogs.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/control/lightingserver.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/playbackengine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

constexpr int Rows = 6;

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "replies_fuzz: %s\n", what);
    std::abort();
}

void checkRow(int row, const char* what) {
    if (row < 0 || row >= Rows) fail(what);
}

struct CheckedView : PlaybackView {
    int selected = -1;
    int moves = 0; // selections of another row
    void setRowColour(int row, TColor) override { checkRow(row, "colour of no row"); }
    void setTimeCell(int row, const QString&, TColor) override {
        checkRow(row, "time cell of no row");
    }
    void clearRowHighlight(int row) override { checkRow(row, "highlight of no row"); }
    void selectRow(int row) override {
        checkRow(row, "selection of no row");
        if (row != selected) ++moves;
        selected = row;
    }
};

// The players answer "open" when asked to, if the input says they do.
struct AnsweringSends : VideoSends {
    VideoControl* video = nullptr;
    bool answer = true;
    static void check(const QString& m) {
        if (m.contains(QLatin1Char('\r')) || m.contains(QLatin1Char('\n')) || m.contains(QChar(0)))
            fail("command with a line end");
    }
    bool opens(const QString& m) const {
        return answer && video && (m.startsWith(QLatin1String("open")) || m.startsWith("xopen"));
    }
    void SendMsg(const QString& m) override { SendHostMsg(m); }
    void SendHostMsg(const QString& m) override {
        check(m);
        if (opens(m)) video->HandlePlayerResponse(QStringLiteral("open 0"));
    }
    void SendSlaveMsg(const QString& m) override {
        check(m);
        if (opens(m)) video->HandleSlaveResponse(QStringLiteral("open 0"));
    }
    void SendNetVideo(const QString& m, int mask) override {
        check(m);
        if (opens(m))
            for (int n = 1; n <= 4; ++n)
                if (mask & (1 << (n - 1)))
                    video->HandleNetPlayerResponse(QStringLiteral("open"), n);
    }
    void setSlaveCue(bool) override {}
    bool MainLinked() const override { return true; }
    bool SlaveLinked() const override { return true; }
    int NetConnected(int) const override { return 1; }
};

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

// The show: main videos with time points (one cross-faded), a slave video, a
// network video on players 1 and 3, a picture and a sound cue without a file.
void fillShow(CueData& cues, uint8_t flags) {
    const QString clip = mediaFolder() + "clip.mp4";
    const QString advance = QString::number((flags >> 6) & 1);
    struct Row {
        QString file, type;
        const char *net, *xfade;
    } rows[Rows] = {
        {clip + ";0,30,60", "4", "0", "0"}, {clip + ";0,50", "5", "0", "0"},
        {"clip.mp4;0,40", "8", "5", "0"},   {mediaFolder() + "still.png;0", "4", "0", "0"},
        {clip + ";0", "4", "0", "1"},       {"", "0", "0", "0"}};
    cues.resize(Rows);
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Col::Count; ++c)
            cues.set(r, c, QStringLiteral("0"));
        for (int c : {Col::LevelL, Col::LevelR, Col::Level2L, Col::Level2R})
            cues.set(r, c, QStringLiteral("100"));
        cues.set(r, Col::File, rows[r].file);
        cues.set(r, Col::CueType, rows[r].type);
        cues.set(r, Col::NetPorts, QLatin1String(rows[r].net));
        cues.set(r, Col::XFade, QLatin1String(rows[r].xfade));
        cues.set(r, Col::Advance, r == 1 ? QStringLiteral("7") : advance);
        cues.set(r, Col::VideoW, QStringLiteral("640"));
        cues.set(r, Col::VideoH, QStringLiteral("480"));
    }
}

struct Rig {
    CueData cues;
    CheckedView view;
    TimerList timers{TimerList::Clock::Stepped};
    AnsweringSends sends;
    VideoControl video{sends, cues, view, timers};
    std::unique_ptr<PlaybackEngine> pb;

    Rig(audio::AudioEngine& engine, ChannelSetup& channels, uint8_t flags) {
        fillShow(cues, flags);
        sends.video = &video;
        sends.answer = flags & 0x80;
        PlaybackLinks links;
        links.video = &video;
        pb = std::make_unique<PlaybackEngine>(engine, channels, cues, view, timers, links);
        pb->options.BumpWait = 0; // an advance moves the clock only when it must wait
        video.attach(pb.get());
        std::array<int, PlaybackEngine::TriggerKeys> triggers;
        triggers.fill(-1);
        pb->showLoaded(triggers, false, true);
    }
    void fire(int row) {
        pb->gridSelect(row);
        pb->btnPlayClick();
    }
    // The cues that run when the replies come: bits of `flags` pick them.
    void setUp(uint8_t flags) {
        if (flags & 1) fire(0);
        if (flags & 2) { // held at its first time point
            video.HandlePlayerResponse(QStringLiteral("30"));
            timers.advance(200);
        }
        if (flags & 4) fire(1);
        if (flags & 8) fire(2);
        if (flags & 16) fire(3 + ((flags >> 5) & 1));
        pb->gridSelect((flags >> 2) % Rows);
    }
    void checkState() const {
        const auto side = [](const VideoControl::Side& s) {
            for (int row : {s.Row, s.PlayRow, s.ResumeRow})
                if (row < -1 || row >= Rows) fail("player mark outside the show");
        };
        side(video.main());
        side(video.slave());
        for (int row : {video.NetRow, video.NetPlayRow})
            if (row < -1 || row >= Rows) fail("network mark outside the show");
        if (video.NetOpenSum < 0 || video.NetOpenSum > 15) fail("network players beyond four");
        checkRow(pb->st.SelRow, "selected row outside the show");
    }
};

// One reply: the first byte picks who sends it (and whether the clock moves
// first), the rest is its text as the transport decodes it.
void reply(Rig& rig, LightingServer& lighting, const QByteArray& line) {
    if (line.isEmpty()) return;
    const uint8_t head = uint8_t(line[0]);
    const QByteArray body = line.mid(1);
    if (head & 0x80) rig.timers.advance(100 * ((head >> 4) & 7));
    const QString text = fromWin1252(body);
    const bool isDone = text.startsWith(QLatin1String("done")) && !text.startsWith("doneXF");
    const VideoControl::Side main = rig.video.main(), slave = rig.video.slave();
    const long long clock = rig.timers.now();
    rig.view.moves = 0;
    switch (head & 7) {
    case 0:
        rig.video.HandlePlayerResponse(text);
        if (isDone && main.Done && main.Row == rig.video.main().Row && rig.view.moves &&
            rig.timers.now() == clock)
            fail("a repeated main done advanced");
        break;
    case 1:
        rig.video.HandleSlaveResponse(text);
        if (isDone && slave.Done && slave.Row == rig.video.slave().Row && rig.view.moves &&
            rig.timers.now() == clock)
            fail("a repeated slave done advanced");
        break;
    case 2:
        lighting.handleAnswer(body);
        break;
    case 3:
        rig.video.HandleNetPlayerResponse(text, int(int8_t(head)) >> 3);
        break;
    default:
        rig.video.HandleNetPlayerResponse(text, (head & 7) - 3);
        break;
    }
    if (rig.view.moves > 1 && rig.timers.now() == clock) fail("one reply advanced twice");
    rig.checkState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "replies_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static SilentDialogs silent;
    setDialogs(&silent);
    static audio::AudioEngine engine(std::make_unique<audio::NullBackend>());
    static const bool started = engine.init(1);
    (void)started;
    static LightingServer lighting(0, QHostAddress::LocalHost);
    if (size == 0 || mediaFolder().isEmpty()) return 0;

    ChannelSetup channels(engine);
    Rig rig(engine, channels, data[0]);
    rig.setUp(data[0]);
    rig.checkState();
    int doneCalls = 0;
    lighting.done = [&doneCalls] { ++doneCalls; };
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    for (const QByteArray& line : input.split('\n')) {
        const int before = doneCalls;
        reply(rig, lighting, line);
        const bool lightingDone =
            line.size() > 1 && (uint8_t(line[0]) & 7) == 2 && line.mid(1).startsWith("done");
        if (doneCalls - before != int(lightingDone)) fail("lighting done not once per done");
    }
    lighting.done = nullptr;
    return 0;
}
