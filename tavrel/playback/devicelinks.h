// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/osccuetext.h"

#include <QString>
#include <cstdint>
#include <vector>

// The devices a cue can command. The playback engine hands each message over
// and goes on; a missing link (nullptr) drops the message. All calls come on
// the main thread and must not block (a link that cannot send logs and drops).

// MIDI output: one short message, or one system exclusive message (MIDI Show
// Control), per "Midi Output" cue.
class MidiOut {
public:
    virtual ~MidiOut() = default;
    virtual void sendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // A whole message from F0 to F7.
    virtual void sendSysex(const std::vector<std::uint8_t>& bytes) = 0;
};

// The lighting program: the cue's text goes out as one line. A command that
// begins with "play" is answered with "done" when the lighting cue ends; the
// link then calls PlaybackEngine::lightingDone(). A link with no client
// connected calls lightingDone() at once.
class LightingLink {
public:
    virtual ~LightingLink() = default;
    virtual void send(const QString& text) = 0;
};

// OSC output: a cue's one message with one string argument, or the typed
// messages of a cue (one datagram).
class OscOut {
public:
    virtual ~OscOut() = default;
    virtual void sendMessage(const QString& address, const QString& text) = 0;
    virtual void sendMessages(const std::vector<OscOutMessage>& messages) = 0;
};

// Power relays: switch the device at `address` on or off (DoPower).
class PowerControl {
public:
    virtual ~PowerControl() = default;
    virtual void DoPower(const QString& address, bool on) = 0;
};

// The DVD player on the power port: it is told to stop when a DVD cue (type
// 3) is stopped.
class DvdPlayer {
public:
    virtual ~DvdPlayer() = default;
    virtual void stopDvd() = 0;
};

// A cue that shows on the main or the slave player now.
struct VideoShowing {
    int row = -1;
    bool picture = false; // a still: it shows until it is stopped or replaced
    bool held = false;    // paused, or held at a time point
    bool fading = false;  // fading out
    bool looping = false; // a video that loops
    double elapsed = 0;   // a video: its position in the file; a still: time shown (seconds)
    double end = -1;      // a video: where it holds or stops next (seconds); -1: not known
};

// The video links (main, slave and network players). The playback engine
// calls these at the points where a video cue is prepared, fired, stopped,
// paused, resumed or faded; the video link does the work (with its own state:
// MainRow, MainPlayRow, MainHeld ...) and reports back through the engine's
// public calls (AdvAtend, BumpRow, the CueFault flag, row colours).
class VideoLink {
public:
    virtual ~VideoLink() = default;
    // Preparing a video cue while its row is parsed (ParseDVD). Return false
    // to refuse the cue (the engine sets CueFault).
    virtual bool ParseDVD(int row) {
        (void)row;
        return true;
    }
    // The video step of selecting a row (caption, level-only flags, auto play,
    // advance at load); the engine has set SelectReady := false before and sets
    // it true after.
    virtual void selectVideoCue(int row) { (void)row; }
    // The video branch of firing (after the common start of PlayaFile).
    virtual void fireVideoCue(int row, int action) { (void)row, (void)action; }
    // Stop, pause and resume for the selected video cue (StopPlay, cuePause,
    // btnNotClick), "&Fade" and "Fa&de All" for the video players, and the
    // video part of "S&top All".
    virtual void stopVideo(int row) { (void)row; }
    virtual void pauseVideo() {}
    virtual void resumeVideo() {}
    virtual void fadeVideo() {}
    virtual void fadeAllVideo() {}
    virtual void stopAllVideo() {}
    // The advance timer for a video cue: true when the list should move on
    // (AdvanceCode 1 and row >= MainPlayRow, 7 and row >= SlavePlayRow, 4/10 on
    // the play row).
    virtual bool advanceAfterEnd(int row, int advanceCode) {
        (void)row, (void)advanceCode;
        return false;
    }
    // PlayFkey: the grid's row is the row last started on a player, so it is
    // not prepared again.
    virtual bool isPlayRow(int row) const {
        (void)row;
        return false;
    }
    // AdvAtend: the row last started on the main (master) or slave player, and
    // the start-position text of the selected cue.
    virtual int playRow(bool master) const {
        (void)master;
        return -1;
    }
    virtual QString startPositionText() const { return {}; }
    // What the main and the slave player show now, for the Playing panel.
    virtual std::vector<VideoShowing> showing() const { return {}; }
    // Releases the video held on its player ("DVD Resume", Alt + play key).
    virtual void dvdresume() {}
};
