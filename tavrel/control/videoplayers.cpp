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
#include <QTimer>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Starts, watches, restarts and closes the local video players, and owns the transport that talks
// to them. startVideoPlayers resets a copy whose window already answers on the local bus and
// otherwise starts the program. A main player started here is watched through a process
// descriptor; its end leads to mainPlayerEnded, which starts it again and repeats the prepared
// commands. closing_ separates an end we asked for from an unexpected one, so it has to be set
// before "close" is sent. The slave player is started but not watched.
bool playerWindowThere(const char* caption) {
    return LocalBus::answers(
        LocalBus::windowName(QLatin1String(VideoProtocol::PlayerClass), QLatin1String(caption)));
}

} // namespace

// Port names are put in upper case because later tests compare them with "NET", "NONE" and "COM".
// A device is looked up just for a serial slave.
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

// The notifier goes before the descriptor it listens on is closed. The players are detached and
// keep running.
VideoPlayers::~VideoPlayers() {
    watch_.reset();
    if (watchFd_ >= 0) ::close(watchFd_);
}

// The process of the main player we started becomes readable when it ends.
void VideoPlayers::watchMainPlayer() {
    watch_.reset();
    if (watchFd_ >= 0) ::close(watchFd_);
    // Without a process id the result is -1, and the player simply runs unwatched.
    watchFd_ = mainPid_ > 0 ? int(::syscall(SYS_pidfd_open, pid_t(mainPid_), 0)) : -1;
    if (watchFd_ < 0) {
        LogAt(1, QStringLiteral("The video player cannot be watched: %1").arg(strerror(errno)));
        return;
    }
    // Measures how long this start lasts; mainPlayerEnded compares it with QuickEndMs.
    ran_.start();
    watch_ = std::make_unique<QSocketNotifier>(watchFd_, QSocketNotifier::Read);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, watch_.get(), [this] {
        // The descriptor stays readable once the process has ended, so the notifier would go on
        // firing until it is replaced.
        watch_->setEnabled(false);
        // Not from inside the notifier, which the restart replaces.
        QTimer::singleShot(0, watch_.get(), [this] { mainPlayerEnded(); });
    });
}

// Clears the old process first, so no stale id or descriptor is left whichever way this returns.
// After an end we asked for, nothing is restarted.
void VideoPlayers::mainPlayerEnded() {
    watch_.reset();
    ::close(watchFd_);
    watchFd_ = -1;
    mainPid_ = 0;
    if (closing_ || transport_.Closing) return;
    // A player that cannot even get going (twice within moments of its
    // start) is not started over and over.
    quickEnds_ = ran_.elapsed() < QuickEndMs ? quickEnds_ + 1 : 0;
    // An end after 2 s counts 1 and the player is restarted; another after 3 s counts 2 and it
    // stays stopped. An end after 60 s sets the count back to 0.
    if (quickEnds_ >= 2) {
        LogAt(1, QStringLiteral("The video player ended again at once: not started again"));
        ShowNotice(QStringLiteral("Video Player"),
                   QStringLiteral("The video player keeps stopping and is not started again."),
                   DialogKind::Error);
        return;
    }
    LogAt(1, QStringLiteral("The video player has ended: starting it again"));
    ShowNotice(QStringLiteral("Video Player"),
               QStringLiteral("The video player stopped. It is being started again."),
               DialogKind::Warning);
    // The remembered bus name belonged to the ended player; once it is empty, the next bus send
    // looks the window up again.
    transport_.clearVHandle();
    if (!startProgram(folder_ + QStringLiteral("/velmora"), &mainPid_)) return;
    watchMainPlayer();
    waitForMainPlayer();
    // A copy of the list is needed, because SendHostMsg records each "open" and "goto" again and
    // so changes the transport's own list during the loop.
    const QStringList prepared = transport_.preparedForMain();
    for (const QString& msg : prepared)
        transport_.SendHostMsg(msg);
}

void VideoPlayers::startServers() {
    transport_.listenBus(QStringLiteral("Tavrel"));
    transport_.startServers();
}

// Runs the program detached, in its own folder, and stores its process id through pid. A missing
// or non-executable file, or a failed start, is told to the operator and gives false.
bool VideoPlayers::startProgram(const QString& path, qint64* pid, const QStringList& args) {
    const QFileInfo program(path);
    if (!program.isFile() || !program.isExecutable() ||
        !QProcess::startDetached(path, args, program.absolutePath(), pid)) {
        LogAt(1, "Cannot start the video player " + path);
        ShowNotice(QStringLiteral("Video Player"), QStringLiteral("Video Player NOT found!"),
                   DialogKind::Warning);
        return false;
    }
    LogAt(1, "Started " + (args.isEmpty() ? path : path + ' ' + args.join(' ')));
    return true;
}

void VideoPlayers::startVideoPlayers(bool mainVideo, bool slaveVideo) {
    // Lifts the mark set by closeVideoPlayers, so that unexpected ends lead to a restart again.
    closing_ = false;
    bool started = false;
    if (mainVideo) {
        // A copy that already runs is just reset: started stays false, so it is neither newly
        // watched nor waited for.
        if (playerWindowThere(VideoProtocol::MainPlayerCaption))
            transport_.SendHostMsg(QStringLiteral("reset"));
        else
            started = startProgram(folder_ + QStringLiteral("/velmora"), &mainPid_);
        if (started) {
            quickEnds_ = 0;
            watchMainPlayer();
        }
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
    // Done after the wait, when the window of a new player can be found. A network player has no
    // bus window to look up.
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
    // Checks every 10 ms for up to StartWaitMs. A timeout is reported, but the caller carries on.
    const bool net = config_.VideoPort == QLatin1String("NET");
    const auto ready = [&] {
        return net ? transport_.MainConnected()
                   : playerWindowThere(VideoProtocol::MainPlayerCaption);
    };
    QElapsedTimer waited;
    waited.start();
    while (!ready() && waited.elapsed() < StartWaitMs)
        Delay(0, 10);
    // Asked once more, since the player may have become ready just as the time ran out.
    if (ready()) return;
    LogAt(1, QStringLiteral("The video player has not answered yet"));
    ShowNotice(QStringLiteral("Video Player"),
               net ? QStringLiteral("The video player has not connected to this program.")
                   : QStringLiteral("The video player does not answer."),
               DialogKind::Warning);
}

void VideoPlayers::closeVideoPlayers() {
    // Set before "close" goes out; otherwise the watcher would take the player's end for a failure
    // and start it again.
    closing_ = true; // until the next start
    // A player that is closing sends no more pings, and the watchdog would answer that silence
    // with a "reset".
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
    closing_ = true;
    // Makes the transport skip its disconnect notices and listening again while the links go down.
    transport_.Closing = true;
    if (transport_.SlaveLinked()) transport_.SendSlaveMsg(QStringLiteral("close"));
    if (transport_.MainLinked()) transport_.SendHostMsg(QStringLiteral("close"));
    // 15 sets bits 0 to 3, which are the network players 1 to 4.
    transport_.SendNetVideo(QStringLiteral("stop"), 15);
    QElapsedTimer waited;
    waited.start();
    while (playerWindowThere(VideoProtocol::MainPlayerCaption) && waited.elapsed() < 1000)
        Delay(0, 10);
    if (!playerWindowThere(VideoProtocol::MainPlayerCaption)) return;
    // The copy this program started is asked to close as the desktop would.
    if (startedCopyRuns() && ::kill(pid_t(mainPid_), SIGTERM) == 0) return;
    // Reached when the window still answers and the player is not our copy, or the signal could
    // not be sent.
    ShowNotice(QStringLiteral("Communication problem"),
               QStringLiteral("Warning! Video player did not close."), DialogKind::Warning);
}

// The main player this program started still runs under its process id.
bool VideoPlayers::startedCopyRuns() const {
    // A process id can be reused after its process ends, so the running program's path is compared
    // with ours before anything is signalled. A process that is gone gives an empty path.
    if (mainPid_ <= 0) return false;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(mainPid_)).canonicalFilePath();
    return !exe.isEmpty() &&
           exe == QFileInfo(folder_ + QStringLiteral("/velmora")).canonicalFilePath();
}

// Does nothing for a network slave, no slave, or a port that is already open.
void VideoPlayers::openSlavePort() {
    if (config_.SlavePort.startsWith(QLatin1String("COM")) && !transport_.slavePortOpen())
        transport_.openSlavePort();
}
