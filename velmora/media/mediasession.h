// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/media/mediaclock.h"
#include "velmora/media/packetqueue.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SdlAudioOutput;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;

// One open file or capture device and its threads:
// - the reading thread opens the input (never on the caller's thread),
//   reports it open, starts the decoding threads and feeds them packets; it
//   seeks and owns every FFmpeg object of the session;
// - the video thread decodes (with the codec's own threads), filters,
//   converts to pictures at the drawing size and shows each at its time on
//   the master clock, dropping frames that come too late;
// - the audio thread decodes, resamples to the output's format and fills the
//   output's ring; the output's callback plays it and gives the audio clock.
// The master clock is the audio clock while there is sound to play, otherwise
// the wall clock. Events are called on the session's threads; the owner
// queues them to its own thread. stop() returns when every thread has ended.
class MediaSession {
public:
    struct Events {
        std::function<void(int64_t durationUs, QSize frameSize)> opened;
        std::function<void(const QImage& picture)> frame;
        std::function<void(int64_t positionUs)> position;
        std::function<void()> ended;
        std::function<void(const QString& text)> log;
        // The input could not be opened or holds nothing to play.
        std::function<void(const QString& reason)> failed;
    };
    // What the input holds, known when "opened" is called.
    enum class Content { Moving, Still, Sound };
    struct FilterCommand {
        QString filter, command, argument;
    };
    struct Options {
        QString format;       // libavdevice input format, "" for files
        bool live = false;    // a capture device: no seeking, no duration
        bool paused = false;  // show the first picture and wait
        bool freeRun = false; // show every frame as soon as it is decoded
        QString audioDevice;
        QString filterChain;
        std::vector<FilterCommand> commands; // sent to each new filter chain
        QSize drawingSize;
        double aspectRatio = 0;
    };

    MediaSession(Events events, const std::atomic<int>& volume);
    // Sends FFmpeg's own error messages from a session's threads to that
    // session's log (others go to standard error). Called once.
    static void RouteLibraryMessages();
    // A message of FFmpeg from one of this session's threads.
    void libraryMessage(const QString& text);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    void start(const QString& url, const Options& options);
    // Valid from the "opened" event on.
    Content content() const { return content_; }
    void stop();

    void setPaused(bool paused);
    // False for pictures and live sources; otherwise the seek happens on the
    // reading thread (a failure is logged).
    bool seek(int64_t positionUs, bool exact);
    void step();
    void setView(QSize drawingSize, double aspectRatio);
    void sendCommand(const FilterCommand& command);

private:
    struct SeekMark {
        int serial = 0;
        int64_t targetUs = 0;
        bool exact = false;
    };
    struct VideoState;
    struct AudioState;

    void readerMain();
    bool openInput(AVFormatContext*& input, QString* reason);
    void fail(const QString& reason);
    void readLoop(AVFormatContext* input);
    void doSeek(AVFormatContext* input, int64_t targetUs, bool exact);
    bool queuesFull() const;

    void videoMain();
    void decodeVideo(VideoState& v, AVFrame* frame, bool draining);
    void presentVideo(VideoState& v, AVFrame* source, int64_t pts);
    bool waitUntilDue(VideoState& v, int64_t pts);
    void showPicture(VideoState& v, AVFrame* filtered);
    QImage convertPicture(VideoState& v, AVFrame* filtered);
    void publishPicture(VideoState& v, const QImage& picture);
    bool filterFrame(VideoState& v, AVFrame* source, AVFrame* out);
    void applyCommands(VideoState& v);
    void idleVideo(VideoState& v);
    void refreshPicture(VideoState& v);

    void audioMain();
    bool writeSound(AudioState& a, const float* samples, size_t count, int64_t firstUs);
    void audioHousekeeping(AudioState& a);
    void passSilently(AudioState& a, int64_t at);

    int64_t masterNow();
    void checkEnded();
    SeekMark seekMark() const;
    void log(const QString& text);
    // Marks the calling thread as one of this session's.
    void adoptThread();

    Events events_;
    const std::atomic<int>& volume_;
    QString url_;
    Options options_;

    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> steps_{0};
    std::atomic<bool> refresh_{false};
    std::atomic<int> serial_{0};

    mutable std::mutex mutex_; // guards the members below it up to the clock
    std::condition_variable wake_;
    bool seekPending_ = false;
    int64_t seekTargetUs_ = 0;
    bool seekExact_ = false;
    SeekMark mark_;
    std::vector<FilterCommand> newCommands_;
    QSize drawingSize_;
    double aspectRatio_ = 0;

    MediaClock clock_;
    std::atomic<bool> seekable_{false};
    std::atomic<bool> picture_{false};
    std::atomic<Content> content_{Content::Sound};

    // Set up by the reading thread before the decoding threads start.
    AVCodecContext* videoCodec_ = nullptr;
    AVCodecContext* audioCodec_ = nullptr;
    int videoStream_ = -1, audioStream_ = -1;
    int videoTbNum_ = 1, videoTbDen_ = 1, audioTbNum_ = 1, audioTbDen_ = 1;
    int64_t startUs_ = 0;
    int64_t frameUs_ = 40000;
    SdlAudioOutput* audio_ = nullptr;
    PacketQueue videoQueue_, audioQueue_;
    std::atomic<bool> videoDone_{false}, audioDone_{false}, endedSent_{false};
    std::atomic<int> libraryMessages_{0};
};
