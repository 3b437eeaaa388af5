// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// One media player of the video player: a file (video or picture) or a
// camera, decoded on worker threads, its pictures handed to the video surface
// and its sound played through the chosen audio output.
//
// Contract:
// - Every call comes on the main thread and returns at once, except
//   stopAndWait(), which returns when the decoding threads have stopped.
// - Events are delivered on the main thread (queued), in the order they
//   happened, never from inside a call. After stopAndWait() or destruction
//   no event of the stopped file arrives.
// - Times are microseconds, as the media library reports them; the player
//   converts them to tenths of a second itself.
// - Volume runs 0..128 (0 silent). A new player starts at volume 0.
// - A picture (still image) is decoded once; it reports "opened" with a
//   duration of 0 and never reports positions or "ended".
// - An open that the media library refuses (no such format, a damaged
//   file, nothing to play) reports "failed" with the library's reason as soon
//   as it knows; one that never answers is left to the caller's 2 s wait.
class MediaPlayer {
public:
    enum class State { Stopped, Playing, Paused, Ended };
    // What the open file turned out to hold: moving pictures (a video stream
    // of more than one frame), a still picture (an image, one frame), sound
    // only, or not known (not open yet, or a player that cannot tell).
    enum class Kind { Unknown, Moving, Still, Sound };

    struct Events {
        // The file is open: its duration and the size of its frames.
        std::function<void(int64_t durationUs, QSize frameSize)> opened;
        // The playing position moved (about every frame shown).
        std::function<void(int64_t positionUs)> position;
        // The state changed (Stopped after stopAndWait(), Ended at the end of
        // the file).
        std::function<void(State state)> stateChanged;
        // A new picture is ready: the surface fetches it with currentFrame().
        std::function<void()> frameReady;
        // Messages of the media library, for the log.
        std::function<void(const QString& text)> log;
        // The open failed: the media library's reason.
        std::function<void(const QString& reason)> failed;
    };

    virtual ~MediaPlayer() = default;
    virtual void setEvents(Events events) = 0;

    // Opens a file. paused: show the first picture and wait for resume().
    // Returns false when the open could not even start (the reason is logged).
    virtual bool TryOpen(const QString& path, bool paused) = 0;
    // Opens a capture device through libavdevice (format "v4l2" with
    // "/dev/video0", or "lavfi" with "testsrc=size=640x480:rate=25" in tests)
    // and plays it. Returns false when it cannot be opened.
    virtual bool openDevice(const QString& format, const QString& device) = 0;

    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void stopAndWait() = 0;
    // Seeks: anyFrame lands on the exact frame, otherwise backwards to the
    // key frame at or before the time. Returns false when the seek failed.
    virtual bool seek(int64_t positionUs, bool anyFrame) = 0;
    // Paused: shows the next frame.
    virtual void stepFrame() = 0;

    virtual void setVolume(int volume) = 0; // 0..128
    virtual int volume() const = 0;
    // The audio output by name ("" or "Default": the system's default).
    virtual void setAudioDevice(const QString& name) = 0;

    // The video filter chain in libavfilter syntax (the brightness "hue"
    // filter and the vignette), used from the next open.
    virtual void setFilterChain(const QString& chain) = 0;
    // Sends a command to a named filter of the running chain ("hue", "b", "0.5").
    virtual void sendFilterCommand(const QString& filter, const QString& command,
                                   const QString& argument) = 0;
    // 0: the file's own shape, -1: fill the drawing size, else width / height.
    virtual void setAspectRatio(double ratio) = 0;
    // The size of the picture window the frames are drawn for.
    virtual void setDrawingSize(QSize size) = 0;

    // The latest picture, scaled to fit the drawing size by the aspect ratio
    // (black bars are left to the surface); a null image before the first.
    virtual QImage currentFrame() const = 0;
    virtual State state() const = 0;
    virtual int64_t position() const = 0; // microseconds
    virtual int64_t duration() const = 0; // microseconds, 0 for a picture
    // What the file holds, known from "opened" on.
    virtual Kind kind() const { return Kind::Unknown; }
};

// Makes media players: the program's on FFmpeg, tests' fakes.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

// The audio outputs SDL offers and the cameras (/dev/video*) the machine has.
QStringList MediaAudioOutputs();
QStringList MediaVideoInputs();
