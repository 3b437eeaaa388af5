// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary messages to the player's command interpreter (Parsemsg and
// ExecCommand) on a media layer that does nothing, and the same bytes to the
// TCP line splitter, the serial packet splitter and the bus decoders.
// The first byte chooses the state the message meets.
#include "common/dialogs.h"
#include "common/framing.h"
#include "common/win1252.h"
#include "fuzz/silentdialogs.h"
#include "velmora/core/buslink.h"
#include "velmora/core/velmoraplayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

class QuietMedia : public NullMediaDisplay {
public:
    void OpenMenu() override {}
    void PlayDevice() override {}
    int SoundLevel() const override { return 50; }
};

struct Harness {
    Harness() {
        static int argc = 1;
        static char name[] = "velmora_parsemsg_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        qputenv("TAVREL_BUS_DIR", dir.filePath("bus").toLocal8Bit());
        setDialogs(&dialogs);
        QFile ini(dir.filePath("velmora.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Settings]\nComPort=NET\nNetPort=1\nLogging=0\n");
        ini.close();
        player = new VelmoraPlayer(dir.filePath("velmora.ini"), &media);
        player->start();
        player->autoConnectTimer().stop();
    }
    QCoreApplication* app;
    QTemporaryDir dir;
    SilentDialogs dialogs;
    QuietMedia media;
    VelmoraPlayer* player;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    PlayerState& s = h.player->state();
    s = PlayerState();
    s.RemoteTransport = true;
    s.Darkness = (flags & 1) ? 255 : 0;
    s.Playing = flags & 2;
    s.MediaLoaded = flags & 4;
    s.LiveFeedOn = flags & 8;
    s.CurrentFile = (flags & 16) ? QStringLiteral("/nonexistent/clip.mp4") : QString();
    h.player->settings().NetRemote = flags & 32;
    h.player->settings().SendExcept = flags & 64;

    h.player->Parsemsg(fromWin1252(bytes));

    LineSplitter lines;
    lines.feed(bytes);
    PacketSplitter packets;
    packets.feed(bytes);
    (void)BusLink::messageText(flags, bytes);
    (void)LocalBus::decodeBlock(bytes);
    return 0;
}
