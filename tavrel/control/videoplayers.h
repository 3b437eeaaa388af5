// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/videotransport.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <memory>

class IniFile;
struct Settings;

// The video players as the program sees them over its life: the links made
// from the settings, the players started (or reset when a copy already runs)
// when a show with video cues is loaded, and closed before another show opens
// and when the program ends.
//
// The main player is `velmora` in the program's folder, the slave player
// `slave/velmora` there when it exists, else `velmora --slave`; each is started detached, so it
// outlives a crash of ours. A copy that already runs is found by its window on the local bus
// ("Tavrel Video", "Slave Video"). A program file that is missing is told to the operator ("Video
// Player NOT found!") and the show goes on without it. A main player just started is given up to 5
// s to connect (or to answer on the local bus) before the show goes on, so that the first cue's
// "open" reaches it.
//
// A main player that this program started is watched (a pidfd): when it
// ends other than by our "close", the operator is told at once, it is
// started again (within 2 s) and given the prepared cue's "open" once more;
// one that ends again within 5 s of that start is left stopped.
class VideoPlayers {
public:
    // The links by the settings (VideoPort, SlavePort, NetPort, NetVideo and
    // the [SerialPorts] mapping of a serial slave).
    static VideoTransport::Config configFor(const Settings& s, const IniFile& ini);

    VideoPlayers(const VideoTransport::Config& config, const QString& programFolder);
    ~VideoPlayers();
    VideoTransport& transport() { return transport_; }

    // The first showing of the main window: the host window on the local bus,
    // then the servers.
    void startServers();
    // A show with video cues was read.
    void startVideoPlayers(bool mainVideo, bool slaveVideo);
    // Another show opens after one with video cues: "close" to the players,
    // the serial slave port closed, then a 1 s wait.
    void closeVideoPlayers();
    // The program ends: "close" to the linked players, "stop" to the network
    // players, and up to 1 s for the main player's window to go.
    void closeAtExit();
    // After a show opened: a serial slave port is opened.
    void openSlavePort();

private:
    bool startProgram(const QString& path, qint64* pid, const QStringList& args = {});
    void startSlave(qint64* pid);
    void watchMainPlayer();
    void mainPlayerEnded();
    bool startedCopyRuns() const;
    void waitForMainPlayer();
    static constexpr int StartWaitMs = 5000;

    VideoTransport::Config config_;
    QString folder_;
    VideoTransport transport_;
    qint64 mainPid_ = 0;
    std::unique_ptr<QSocketNotifier> watch_;
    int watchFd_ = -1;
    bool closing_ = false; // our own "close" is on its way
    QElapsedTimer ran_;    // since the watched player started
    int quickEnds_ = 0;    // ends in a row soon after a start
    static constexpr int QuickEndMs = 5000;
};
