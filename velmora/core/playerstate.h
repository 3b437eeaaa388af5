// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <cstdint>

// The player's run-time state, owned by the player core. The commands, the
// media layer and the display read and write it on the main thread only.
struct PlayerState {
    QString HostWindow;           // the host's bus name; empty = none found yet
    bool NoHost = true;           // no host window found yet (false for good once found)
    bool RemoteTransport = false; // decided at start: serial or network
    bool HostConnected = false;   // the TCP connection to the host is up
    bool CrossMode = false;       // the command being interpreted carried "x"
    bool CommandDone = false;     // the last command's interpretation has finished
    int ActivePlayer = 0;         // media player holding the current file
    int OtherPlayer = 1;
    QString CurrentFile;
    bool MediaLoaded = false;
    bool Playing = false;
    bool Paused = false;
    bool Looping = false;
    int64_t LoopEnd = 0; // tenths of a second
    int64_t Positions[2] = {0, 0};
    int64_t Durations[2] = {0, 0};
    double TimedPosition = 0;
    double Darkness = 255; // fader opacity, 0 clear .. 255 black
    double DarkStep = 10;
    int BrightLevel = 0; // Darkness at which a fade-in stops ("MaxBright")
    bool FadingOut = false;
    bool Fading = false;
    bool MuteAtBlack = false;
    bool PictReplyPending = false;
    int CrossLevel = 0;
    double CrossStep = 0;
    int VolumeTarget = 0;
    bool VolumeChangePending = false;
    int SoundCap = 100; // "MaxVolume"
    bool LiveFeedOn = false;
    bool OpenReported = false;
    int OpenCount = 0;           // "open" commands run so far: a later one overtakes a wait
    bool CurrentIsVideo = false; // CurrentFile plays as a video (known once it opened)
    bool StoppedLocally = false;
};
