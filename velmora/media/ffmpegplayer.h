// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/media/mediaplayer.h"

#include <QObject>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class MediaSession;

// The media player on FFmpeg (libavformat, libavcodec, libswscale,
// libswresample, libavfilter, libavdevice) with its sound through SDL2.
// Each open file or device is a MediaSession with its own threads; this
// class lives on the main thread, forwards calls to the session and queues
// the session's events back to the main thread, tagged with the session's
// generation so that nothing of a stopped file arrives later.
//
// Points of its own:
// - The audio device is taken at the next open (a playing file keeps its
//   output); a device that cannot be opened leaves the file silent, logged.
// - A filter chain that FFmpeg refuses is logged and the file plays
//   unfiltered; a command for a filter the chain does not have is logged.
// - TryOpen on a player that holds a file closes that file first, with no
//   "Stopped" event. stopAndWait() of an open file always reports
//   "Stopped", even when another file is opened right after it.
// - currentFrame() is null after stopAndWait() and until the first picture
//   of a new file.
// - openDevice("v4l2", ...) takes a path or an entry of MediaVideoInputs()
//   ("name (/dev/videoN)").
// - A live source is paced by its own time stamps; when it falls behind, the
//   clock follows it instead of dropping its frames.
class FfmpegPlayer : public MediaPlayer {
public:
    FfmpegPlayer();
    ~FfmpegPlayer() override;

    void setEvents(Events events) override;
    bool TryOpen(const QString& path, bool paused) override;
    bool openDevice(const QString& format, const QString& device) override;
    void resume() override;
    void pause() override;
    void stopAndWait() override;
    bool seek(int64_t positionUs, bool anyFrame) override;
    void stepFrame() override;
    void setVolume(int volume) override;
    int volume() const override { return volume_; }
    void setAudioDevice(const QString& name) override { audioDevice_ = name; }
    void setFilterChain(const QString& chain) override { filterChain_ = chain; }
    void sendFilterCommand(const QString& filter, const QString& command,
                           const QString& argument) override;
    void setAspectRatio(double ratio) override;
    void setDrawingSize(QSize size) override;
    QImage currentFrame() const override;
    State state() const override { return state_; }
    int64_t position() const override { return position_; }
    int64_t duration() const override { return duration_; }
    Kind kind() const override { return kind_; }

    // Benchmarks: show every frame as soon as it is decoded, with no pacing
    // (from the next open).
    void setFreeRun(bool on) { freeRun_ = on; }

private:
    bool start(const QString& url, const QString& format, bool live, bool paused);
    void closeSession();
    // Queues an event of the session of that generation to the main thread.
    void post(uint64_t generation, std::function<void()> event);

    Events events_;
    std::unique_ptr<QObject> context_; // events are queued to it
    std::unique_ptr<MediaSession> session_;
    uint64_t generation_ = 0;
    std::atomic<int> volume_{0};
    QString audioDevice_;
    QString filterChain_;
    std::vector<std::array<QString, 3>> commands_; // the latest per filter and command
    double aspectRatio_ = 0;
    QSize drawingSize_;
    bool freeRun_ = false;
    bool sdlReady_ = true;
    State state_ = State::Stopped;
    int64_t position_ = 0;
    int64_t duration_ = 0;
    Kind kind_ = Kind::Unknown;

    mutable std::mutex frameMutex_;
    QImage frame_;
    std::atomic<bool> framePending_{false};
};
