// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/videoplayers.h"

#include "common/delay.h"
#include "common/dialogs.h"
#include "common/localbus.h"
#include "common/serialdevice.h"
#include "common/videoprotocol.h"
#include "common/writelog.h"
#include "tavrel/show/settings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <csignal>

namespace {

bool playerWindowThere(const char* caption) {
    return LocalBus::answers(
        LocalBus::windowName(QLatin1String(VideoProtocol::PlayerClass), QLatin1String(caption)));
}

} // namespace

VideoTransport::Config VideoPlayers::configFor(const Settings& s, const IniFile& ini) {
    VideoTransport::Config c;
    c.VideoPort = s.VideoPort.toUpper();
    c.SlavePort = s.SlavePort.toUpper();
    c.NetPort = s.NetPort;
    c.NetVideo = s.NetVideo;
    c.AllowedHosts = HostFilter(s.AllowedHosts);
    if (c.SlavePort.startsWith(QLatin1String("COM")))
        c.SlaveDevice = serialDeviceFor(ini, c.SlavePort);
    return c;
}

VideoPlayers::VideoPlayers(const VideoTransport::Config& config, const QString& programFolder)
    : config_(config), folder_(programFolder), transport_(config) {}

void VideoPlayers::startServers() {
    transport_.listenBus(QStringLiteral("Tavrel"));
    transport_.startServers();
}

bool VideoPlayers::startProgram(const QString& path, qint64* pid, const QStringList& args) {
    const QFileInfo program(path);
    if (!program.isFile() || !program.isExecutable() ||
        !QProcess::startDetached(path, args, program.absolutePath(), pid)) {
        LogAt(1, "Cannot start the video player " + path);
        ShowMessage(QStringLiteral("Video Player"), QStringLiteral("Video Player NOT found!"),
                    DialogKind::Warning, Ok);
        return false;
    }
    LogAt(1, "Started " + (args.isEmpty() ? path : path + ' ' + args.join(' ')));
    return true;
}

void VideoPlayers::startVideoPlayers(bool mainVideo, bool slaveVideo) {
    bool started = false;
    if (mainVideo) {
        if (playerWindowThere(VideoProtocol::MainPlayerCaption))
            transport_.SendHostMsg(QStringLiteral("reset"));
        else
            started = startProgram(folder_ + QStringLiteral("/velmora"), &mainPid_);
    }
    if (slaveVideo) {
        qint64 pid = 0;
        if (playerWindowThere(VideoProtocol::SlavePlayerCaption))
            transport_.SendSlaveMsg(QStringLiteral("reset"));
        else
            startSlave(&pid);
    }
    Delay(0, 100);
    if (started) waitForMainPlayer();
    if (config_.VideoPort != QLatin1String("NET")) transport_.GetVHandle();
}

// A copy in a folder "slave" beside the program (a layout of old, kept where
// someone has it); otherwise the player itself, started as the slave, which
// is how an installed bin/ has it.
void VideoPlayers::startSlave(qint64* pid) {
    const QString copy = folder_ + QStringLiteral("/slave/velmora");
    if (QFileInfo(copy).isExecutable()) {
        startProgram(copy, pid);
        return;
    }
    startProgram(folder_ + QStringLiteral("/velmora"), pid, {QStringLiteral("--slave")});
}

// A player just started needs a moment before it answers: the first cue's
// "open" must not go out before it can be received.
void VideoPlayers::waitForMainPlayer() {
    const bool net = config_.VideoPort == QLatin1String("NET");
    const auto ready = [&] {
        return net ? transport_.MainConnected()
                   : playerWindowThere(VideoProtocol::MainPlayerCaption);
    };
    QElapsedTimer waited;
    waited.start();
    while (!ready() && waited.elapsed() < StartWaitMs)
        Delay(0, 10);
    if (!ready()) LogAt(1, QStringLiteral("The video player has not answered yet"));
}

void VideoPlayers::closeVideoPlayers() {
    transport_.stopWatchdog();
    transport_.SendHostMsg(QStringLiteral("close"));
    transport_.clearVHandle();
    if (config_.SlavePort != QLatin1String("NONE")) {
        transport_.SendSlaveMsg(QStringLiteral("close"));
        Delay(0, 100);
        transport_.closeSlavePort();
    }
    Delay(1, 0);
}

void VideoPlayers::closeAtExit() {
    transport_.Closing = true;
    if (transport_.SlaveLinked()) transport_.SendSlaveMsg(QStringLiteral("close"));
    if (transport_.MainLinked()) transport_.SendHostMsg(QStringLiteral("close"));
    transport_.SendNetVideo(QStringLiteral("stop"), 15);
    QElapsedTimer waited;
    waited.start();
    while (playerWindowThere(VideoProtocol::MainPlayerCaption) && waited.elapsed() < 1000)
        Delay(0, 10);
    if (!playerWindowThere(VideoProtocol::MainPlayerCaption)) return;
    // The copy this program started is asked to close as the desktop would.
    if (startedCopyRuns() && ::kill(pid_t(mainPid_), SIGTERM) == 0) return;
    ShowMessage(QStringLiteral("Communication problem"),
                QStringLiteral("Warning! Video player did not close."), DialogKind::Warning,
                Ok | Cancel);
}

// The main player this program started still runs under its process id.
bool VideoPlayers::startedCopyRuns() const {
    if (mainPid_ <= 0) return false;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(mainPid_)).canonicalFilePath();
    return !exe.isEmpty() &&
           exe == QFileInfo(folder_ + QStringLiteral("/velmora")).canonicalFilePath();
}

void VideoPlayers::openSlavePort() {
    if (config_.SlavePort.startsWith(QLatin1String("COM")) && !transport_.slavePortOpen())
        transport_.openSlavePort();
}
