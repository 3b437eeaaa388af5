// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/ffmpegplayer.h"

#include "velmora/media/mediasession.h"
#include "velmora/media/sdlaudiooutput.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <SDL2/SDL.h>
#include <algorithm>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Runs one MediaSession at a time behind a player interface for the main thread. Opening a file or
// device closes the previous session and starts a new one, whose callbacks go through post() into
// the main thread's event queue; there they update the player's state and call the handlers in
// events_. closeSession() raises generation_, so events still queued by an ended session are
// dropped. Volume, filter commands, drawing size and aspect ratio are kept here and given to each
// new session.
void InitFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        MediaSession::RouteLibraryMessages();
        avdevice_register_all();
    });
}

// Held while an event is queued and when it starts on the main thread. Qt's
// event queue already orders the two, but by locks inside Qt that
// ThreadSanitizer cannot see; this one it sees, so a queued event's captures
// are known to be written before they are read. It is held only for moments.
std::mutex& HandOffMutex() {
    static std::mutex m;
    return m;
}

} // namespace

FfmpegPlayer::FfmpegPlayer() : context_(std::make_unique<QObject>()) {
    InitFfmpeg();
    sdlReady_ = InitSdlAudio();
}

// The session is closed first so that nothing posts to context_ while it goes. SDL counts its
// subsystem users, so only a successful start is given back.
FfmpegPlayer::~FfmpegPlayer() {
    closeSession();
    context_.reset(); // drops the events still queued
    if (sdlReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Queued events look the handlers up when they run, so a replacement also receives events posted
// before it.
void FfmpegPlayer::setEvents(Events events) {
    events_ = std::move(events);
}

void FfmpegPlayer::post(uint64_t generation, std::function<void()> event) {
    std::lock_guard lock(HandOffMutex());
    QMetaObject::invokeMethod(
        context_.get(),
        [this, generation, event = std::move(event)] {
            { std::lock_guard handedOver(HandOffMutex()); } // before any capture is read
            // Compared on delivery, not on posting: an event marked 4 is dropped once
            // closeSession() has made the number 5.
            if (generation == generation_) event();
        },
        Qt::QueuedConnection);
}

// A path that is no file still ends what was open. True means only that a session was started; a
// later failure comes through events_.failed.
bool FfmpegPlayer::TryOpen(const QString& path, bool paused) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        stopAndWait();
        // Posted after stopAndWait(), which raises generation_; with the earlier number the
        // message would be dropped.
        post(generation_, [this, path] {
            if (events_.log)
                events_.log(QStringLiteral("Cannot open \"%1\": no such file").arg(path));
        });
        return false;
    }
    return start(path, QString(), false, paused);
}

bool FfmpegPlayer::openDevice(const QString& format, const QString& device) {
    if (format.isEmpty() || device.isEmpty() ||
        !av_find_input_format(format.toUtf8().constData())) {
        stopAndWait();
        post(generation_, [this, format, device] {
            if (events_.log)
                events_.log(
                    QStringLiteral("Cannot open device \"%1\" of \"%2\"").arg(device, format));
        });
        return false;
    }
    QString url = device;
    // A camera of the list ("Name (/dev/video0)") opens by its device path.
    static const QRegularExpression path(QStringLiteral("(/dev/video\\d+)"));
    // "Cam (/dev/video2)" opens as /dev/video2; a text without such a path is passed on whole.
    if (format == "v4l2")
        if (const auto m = path.match(device); m.hasMatch()) url = m.captured(1);
    return start(url, format, true, false);
}

bool FfmpegPlayer::start(const QString& url, const QString& format, bool live, bool paused) {
    closeSession();
    // Taken after closeSession() has raised it, so the callbacks below carry this session's own
    // number.
    const uint64_t generation = generation_;
    MediaSession::Events events;
    events.opened = [this, generation](int64_t duration, QSize size) {
        const MediaSession::Content content = session_->content();
        post(generation, [this, duration, size, content] {
            duration_ = duration;
            kind_ = content == MediaSession::Content::Moving  ? Kind::Moving
                    : content == MediaSession::Content::Still ? Kind::Still
                                                              : Kind::Sound;
            if (events_.opened) events_.opened(duration, size);
        });
    };
    events.frame = [this, generation](const QImage& picture) {
        {
            std::lock_guard lock(frameMutex_);
            frame_ = picture;
        }
        // One announcement at a time: the surface takes the latest picture.
        if (!framePending_.exchange(true))
            post(generation, [this] {
                // Cleared before the handler runs, so a picture arriving meanwhile is announced
                // again. Three pictures stored before this runs give one frameReady, and
                // currentFrame() returns the third.
                framePending_ = false;
                if (events_.frameReady) events_.frameReady();
            });
    };
    events.position = [this, generation](int64_t us) {
        post(generation, [this, us] {
            position_ = us;
            if (events_.position) events_.position(us);
        });
    };
    events.ended = [this, generation] {
        post(generation, [this] {
            state_ = State::Ended;
            if (events_.stateChanged) events_.stateChanged(State::Ended);
        });
    };
    events.log = [this, generation](const QString& text) {
        post(generation, [this, text] {
            if (events_.log) events_.log(text);
        });
    };
    events.failed = [this, generation](const QString& reason) {
        post(generation, [this, reason] {
            if (events_.failed) events_.failed(reason);
        });
    };
    MediaSession::Options options;
    options.format = format;
    options.live = live;
    options.paused = paused;
    options.freeRun = freeRun_;
    options.audioDevice = audioDevice_;
    options.filterChain = filterChain_;
    // Repeats the filter commands sent so far, since a new session knows none of them.
    for (const auto& c : commands_)
        options.commands.push_back({c[0], c[1], c[2]});
    options.drawingSize = drawingSize_;
    options.aspectRatio = aspectRatio_;
    // session_ must be set before start(), because the opened callback reads it.
    session_ = std::make_unique<MediaSession>(std::move(events), volume_);
    session_->start(url, options);
    // The callbacks only queue their work, so these resets come before anything the new session
    // reports, however soon it opens.
    state_ = paused ? State::Paused : State::Playing;
    position_ = 0;
    duration_ = 0;
    kind_ = Kind::Unknown;
    return true;
}

// Ends the session's threads and forgets everything it still has queued.
void FfmpegPlayer::closeSession() {
    if (session_) {
        session_->stop();
        session_.reset();
    }
    ++generation_;
    // A dropped announcement never clears this flag; left true, it would keep the next session
    // from announcing any picture.
    framePending_ = false;
    std::lock_guard lock(frameMutex_);
    frame_ = QImage();
}

// Acts only from Paused, so an ended file is not restarted here. The state changes at once,
// without a stateChanged event.
void FfmpegPlayer::resume() {
    if (!session_ || state_ != State::Paused) return;
    session_->setPaused(false);
    state_ = State::Playing;
}

void FfmpegPlayer::pause() {
    if (!session_ || state_ != State::Playing) return;
    session_->setPaused(true);
    state_ = State::Paused;
}

void FfmpegPlayer::stopAndWait() {
    // Read before closeSession() drops the session; with nothing open, no Stopped is reported.
    const bool wasOpen = session_ != nullptr;
    closeSession();
    state_ = State::Stopped;
    position_ = 0;
    // The stop itself is reported even when another file opens at once.
    if (wasOpen)
        QMetaObject::invokeMethod(
            context_.get(),
            [this] {
                if (events_.stateChanged) events_.stateChanged(State::Stopped);
            },
            Qt::QueuedConnection);
}

// False when nothing is open or the session refuses, leaving position and state alone. Otherwise
// position_ takes the target at once, with negatives as 0, and an ended file counts as playing
// again.
bool FfmpegPlayer::seek(int64_t positionUs, bool anyFrame) {
    if (!session_ || !session_->seek(positionUs, anyFrame)) return false;
    position_ = std::max<int64_t>(0, positionUs);
    if (state_ == State::Ended) state_ = State::Playing;
    return true;
}

void FfmpegPlayer::stepFrame() {
    if (session_ && state_ == State::Paused) session_->step();
}

void FfmpegPlayer::setVolume(int volume) {
    // The range ApplyVolume() uses: 200 is kept as 128, full gain, and -5 as 0.
    volume_ = std::clamp(volume, 0, 128);
}

void FfmpegPlayer::sendFilterCommand(const QString& filter, const QString& command,
                                     const QString& argument) {
    // Keeps only the latest argument for each filter and command: sending 0.1 and then 0.3 leaves
    // one entry, 0.3, for the next open.
    std::erase_if(commands_, [&](const auto& c) { return c[0] == filter && c[1] == command; });
    commands_.push_back({filter, command, argument});
    if (session_) session_->sendCommand({filter, command, argument});
}

void FfmpegPlayer::setAspectRatio(double ratio) {
    aspectRatio_ = ratio;
    // Size and ratio go to the session together, so each setter passes the other's stored value
    // along.
    if (session_) session_->setView(drawingSize_, aspectRatio_);
}

void FfmpegPlayer::setDrawingSize(QSize size) {
    drawingSize_ = size;
    if (session_) session_->setView(drawingSize_, aspectRatio_);
}

QImage FfmpegPlayer::currentFrame() const {
    // The frame callback may be replacing the picture. The returned QImage shares its pixels, so
    // the lock is held only briefly; it is null until a picture arrives.
    std::lock_guard lock(frameMutex_);
    return frame_;
}
