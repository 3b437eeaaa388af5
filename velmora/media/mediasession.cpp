// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/mediasession.h"

#include "velmora/media/ffmpegutil.h"
#include "velmora/media/sdlaudiooutput.h"

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

using namespace std::chrono_literals;

namespace {

// Still pictures come through the image demuxers.
bool IsPictureInput(const AVFormatContext* input) {
    const QByteArray name = input->iformat ? input->iformat->name : "";
    return name == "image2" || name.endsWith("_pipe") || name == "gif" || name == "apng";
}

// Returns an open decoder that the caller must free, or null with the reason in error. A thread
// count of 0 lets FFmpeg choose. On failure avcodec_free_context also nulls the pointer, so the
// return at the end serves both outcomes.
AVCodecContext* OpenDecoder(const AVStream* stream, int threads, QString* error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *error =
            QStringLiteral("no decoder for %1").arg(avcodec_get_name(stream->codecpar->codec_id));
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    int rc = context ? avcodec_parameters_to_context(context, stream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0) {
        context->pkt_timebase = stream->time_base;
        context->thread_count = threads;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        rc = avcodec_open2(context, codec, nullptr);
    }
    if (rc < 0) {
        *error = AvErrorText(rc);
        avcodec_free_context(&context);
    }
    return context;
}

} // namespace

MediaSession::MediaSession(Events events, const std::atomic<int>& volume)
    : events_(std::move(events)), volume_(volume) {}

MediaSession::~MediaSession() {
    stop();
}

// Everything the reading thread needs is stored before the thread exists, so these writes take no
// lock.
void MediaSession::start(const QString& url, const Options& options) {
    url_ = url;
    options_ = options;
    paused_ = options.paused;
    clock_.setPaused(options.paused);
    drawingSize_ = options.drawingSize;
    aspectRatio_ = options.aspectRatio;
    reader_ = std::thread([this] {
        readerMain();
        SdlAudioOutput::threadEnds();
    });
}

// The flag must be set before the wake-ups, so that a woken thread sees it. Joining the reader is
// enough, because the reader joins the video and sound threads itself. A second call finds nothing
// to join. An event handler must not call this directly: it would run on a session thread and wait
// for itself.
void MediaSession::stop() {
    stop_ = true;
    wake_.notify_all();
    videoQueue_.wake();
    audioQueue_.wake();
    if (reader_.joinable()) reader_.join();
}

void MediaSession::setPaused(bool paused) {
    paused_ = paused;
    if (!paused) steps_ = 0;
    clock_.setPaused(paused);
    wake_.notify_all();
}

// Only records the request, which the reading thread carries out later; true therefore means
// accepted, and a failure after that is just logged. A newer request overwrites one not yet taken,
// so quick repeated seeks collapse into the last.
bool MediaSession::seek(int64_t positionUs, bool exact) {
    if (!seekable_) return false;
    {
        std::lock_guard lock(mutex_);
        seekPending_ = true;
        seekTargetUs_ = std::max<int64_t>(0, positionUs);
        seekExact_ = exact;
    }
    wake_.notify_all();
    return true;
}

void MediaSession::step() {
    ++steps_;
    wake_.notify_all();
}

void MediaSession::setView(QSize drawingSize, double aspectRatio) {
    {
        std::lock_guard lock(mutex_);
        drawingSize_ = drawingSize;
        aspectRatio_ = aspectRatio;
    }
    // Raised after the new view is stored, so a thread that sees the flag also finds the values.
    refresh_ = true;
    wake_.notify_all();
}

void MediaSession::sendCommand(const FilterCommand& command) {
    {
        std::lock_guard lock(mutex_);
        newCommands_.push_back(command);
    }
    refresh_ = true;
    wake_.notify_all();
}

MediaSession::SeekMark MediaSession::seekMark() const {
    std::lock_guard lock(mutex_);
    return mark_;
}

void MediaSession::log(const QString& text) {
    if (events_.log) events_.log(text);
}

namespace {

// Ties FFmpeg's process-wide log callback to the session working on the current thread. Threads
// that have not called adoptThread() keep FFmpeg's default output.
thread_local MediaSession* threadSession = nullptr;

void LibraryLog(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    if (!threadSession) {
        av_log_default_callback(context, level, format, args);
        return;
    }
    // Longer messages are cut to this buffer. The prefix flag starts at 1 for each call, so each
    // message names its FFmpeg component.
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.isEmpty()) threadSession->libraryMessage(text);
}

} // namespace

void MediaSession::RouteLibraryMessages() {
    av_log_set_callback(&LibraryLog);
}

// Must run on the thread being adopted, before its first FFmpeg call, or the early messages miss
// the session's log.
void MediaSession::adoptThread() {
    threadSession = this;
}

// A damaged file can make the library complain about every packet: the log
// gets the first messages only.
void MediaSession::libraryMessage(const QString& text) {
    // Messages 1 to 20 pass, number 21 is replaced by the closing notice, and later ones are
    // dropped.
    const int n = ++libraryMessages_;
    if (n <= 20)
        log(text);
    else if (n == 21)
        log(QStringLiteral("Further messages about %1 are left out").arg(url_));
}

// Sound leads while it has a usable clock, and each reading also resets the wall clock. When the
// sound ends or stalls, time thus runs on from the last reading without a jump: 40 ms after a
// reading of 5000000 it gives 5040000.
int64_t MediaSession::masterNow() {
    if (audio_ && audio_->isOpen() && !audioDone_ && !audio_->stalled()) {
        if (const auto t = audio_->clockUs()) {
            clock_.set(*t);
            return *t;
        }
    }
    return clock_.now();
}

// A stream that is absent counts as over, and so does stalled sound, which would otherwise hold
// back the end for good. The exchange lets just one caller report it, even if both decoding
// threads finish together; a seek arms it again.
void MediaSession::checkEnded() {
    if (picture_ || stop_) return;
    const bool videoOver = !videoCodec_ || videoDone_;
    const bool audioOver = !audio_ || audioDone_ || audio_->stalled();
    if (videoOver && audioOver && !endedSent_.exchange(true) && events_.ended) events_.ended();
}

// ---- The reading thread ----

namespace {

// FFmpeg polls this during blocking calls and gives up on a nonzero result, which lets stop() join
// a reader stuck in an open or a read.
int Interrupted(void* session) {
    return static_cast<std::atomic<bool>*>(session)->load() ? 1 : 0;
}

} // namespace

bool MediaSession::openInput(AVFormatContext*& input, QString* reason) {
    const AVInputFormat* format = nullptr;
    if (!options_.format.isEmpty()) {
        format = av_find_input_format(options_.format.toUtf8().constData());
        if (!format) {
            *reason = QStringLiteral("Unknown input format %1").arg(options_.format);
            return false;
        }
    }
    // Allocated by hand because the interrupt callback must be in place before the open, which may
    // itself block. A failed avformat_open_input frees the context and nulls the pointer; after a
    // later failure the context stays for readerMain to close.
    input = avformat_alloc_context();
    if (!input) {
        *reason = AvErrorText(AVERROR(ENOMEM));
        return false;
    }
    input->interrupt_callback.callback = &Interrupted;
    input->interrupt_callback.opaque = &stop_;
    int rc = avformat_open_input(&input, url_.toUtf8().constData(), format, nullptr);
    if (rc < 0) {
        *reason = QStringLiteral("Could not open %1: %2").arg(url_, AvErrorText(rc));
        return false;
    }
    rc = avformat_find_stream_info(input, nullptr);
    if (rc < 0) {
        *reason = QStringLiteral("No stream information in %1: %2").arg(url_, AvErrorText(rc));
        return false;
    }
    return true;
}

// Logs why the input cannot play and says so to the owner (not when it was
// stopped while opening).
void MediaSession::fail(const QString& reason) {
    if (stop_) return;
    log(reason);
    if (events_.failed) events_.failed(reason);
}

namespace {
// On Linux setpriority with id 0 affects the calling thread alone, and threads created later
// inherit the value, so readerMain applies it before opening any decoder.
constexpr int DecodeNice = 4;
}

// Owns the input, the decoders, the sound output and both decoding threads from open to close.
// Every path, failed opens included, runs through the cleanup at the end.
void MediaSession::readerMain() {
    adoptThread();
    // Reading and decoding (and the codec's threads, made from here) give way
    // to the main thread, which paints the pictures on time.
    setpriority(PRIO_PROCESS, 0, DecodeNice);
    AVFormatContext* input = nullptr;
    std::unique_ptr<SdlAudioOutput> audio;
    std::thread video, sound;
    QString reason;
    if (!openInput(input, &reason)) {
        fail(reason);
    } else {
        picture_ = IsPictureInput(input);
        int v = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // Cover art in a sound file is a video stream to FFmpeg; dropping it makes the file play
        // as sound only.
        if (v >= 0 && (input->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) v = -1;
        const int a =
            picture_ ? -1 : av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
        QString error;
        if (v >= 0 && !(videoCodec_ = OpenDecoder(input->streams[v], picture_ ? 1 : 0, &error)))
            log(QStringLiteral("No video decoder for %1: %2").arg(url_, error));
        if (a >= 0 && !(audioCodec_ = OpenDecoder(input->streams[a], 1, &error)))
            log(QStringLiteral("No sound decoder for %1: %2").arg(url_, error));
        if (audioCodec_) {
            audio = std::make_unique<SdlAudioOutput>(volume_);
            // Without an output the file still plays, silent, on the wall clock.
            if (!audio->open(options_.audioDevice, &error))
                log(QStringLiteral("No sound output \"%1\" (%2): playing without sound")
                        .arg(options_.audioDevice, error));
        }
        if (!videoCodec_ && !audioCodec_) {
            fail(QStringLiteral("Nothing to play in %1").arg(url_) +
                 (error.isEmpty() ? QString() : ": " + error));
        } else {
            if (videoCodec_) {
                const AVStream* s = input->streams[v];
                videoStream_ = v;
                videoTbNum_ = s->time_base.num;
                videoTbDen_ = s->time_base.den;
                const AVRational rate =
                    av_guess_frame_rate(input, const_cast<AVStream*>(s), nullptr);
                // Frame length in microseconds, kept between 1 ms and 1 s: 25/1 gives 40000,
                // 30000/1001 gives 33366. Without a known rate frameUs_ keeps its earlier value.
                if (rate.num > 0 && rate.den > 0)
                    frameUs_ =
                        std::clamp<int64_t>(int64_t(1000000) * rate.den / rate.num, 1000, 1000000);
            }
            if (audioCodec_) {
                audioStream_ = a;
                audioTbNum_ = input->streams[a]->time_base.num;
                audioTbDen_ = input->streams[a]->time_base.den;
                audio_ = audio.get();
            }
            // Time stamps in a container need not begin at 0; doSeek adds this offset to its
            // targets.
            startUs_ = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
            seekable_ = !picture_ && !options_.live && input->pb &&
                        (input->pb->seekable & AVIO_SEEKABLE_NORMAL);
            const int64_t duration = picture_ || options_.live || input->duration == AV_NOPTS_VALUE
                                         ? 0
                                         : std::max<int64_t>(0, input->duration);
            const QSize size =
                videoCodec_ ? QSize(videoCodec_->width, videoCodec_->height) : QSize();
            // One frame is a still picture, whatever the container.
            const bool oneFrame = videoCodec_ && input->streams[v]->nb_frames == 1;
            content_ = !videoCodec_           ? Content::Sound
                       : picture_ || oneFrame ? Content::Still
                                              : Content::Moving;
            // Reported before the decoding threads start, so none of their events can come ahead
            // of it.
            if (events_.opened) events_.opened(duration, size);
            if (videoCodec_) video = std::thread([this] { videoMain(); });
            if (audio_) sound = std::thread([this] { audioMain(); });
            readLoop(input);
        }
    }
    // The threads use the decoders and the sound output, so they are told to stop, woken and
    // joined before anything is freed.
    stop_ = true;
    videoQueue_.wake();
    audioQueue_.wake();
    if (video.joinable()) video.join();
    if (sound.joinable()) sound.join();
    audio_ = nullptr;
    audio.reset();
    avcodec_free_context(&videoCodec_);
    avcodec_free_context(&audioCodec_);
    avformat_close_input(&input);
}

// Beyond 64 MiB in total reading always pauses. Below that, both streams must have enough packets:
// 100 video packets with 10 of sound is not full, so a badly interleaved file cannot starve one
// decoder. A stream that is not played counts as full.
bool MediaSession::queuesFull() const {
    if (videoQueue_.bytes() + audioQueue_.bytes() > 64 * 1024 * 1024) return true;
    const bool videoFull = !videoCodec_ || videoQueue_.count() >= 24;
    const bool audioFull = !audio_ || audioQueue_.count() >= 48;
    return videoFull && audioFull;
}

// Keeps running after the end of the file, since a seek may still restart reading; only stop_ ends
// it. The wait lasts at most 10 ms, so room in the queues is noticed without a notification.
void MediaSession::readLoop(AVFormatContext* input) {
    bool eof = false;
    while (!stop_) {
        bool seekNow = false;
        int64_t target = 0;
        bool exact = false;
        {
            std::unique_lock lock(mutex_);
            if (!seekPending_ && (eof || queuesFull()))
                wake_.wait_for(lock, 10ms, [&] { return stop_ || seekPending_; });
            // Takes the request and clears it under one lock, so a seek arriving afterwards is
            // kept for the next turn.
            std::swap(seekNow, seekPending_);
            target = seekTargetUs_;
            exact = seekExact_;
        }
        if (stop_) break;
        if (seekNow) {
            doSeek(input, target, exact);
            eof = false;
            continue;
        }
        if (eof || queuesFull()) continue;
        AVPacket* packet = av_packet_alloc();
        const int rc = packet ? av_read_frame(input, packet) : AVERROR(ENOMEM);
        // The input has no data yet, as with a capture device between frames; this is not an end.
        if (rc == AVERROR(EAGAIN)) {
            av_packet_free(&packet);
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (rc < 0) {
            av_packet_free(&packet);
            if (stop_) break;
            if (rc != AVERROR_EOF)
                log(QStringLiteral("Read error in %1: %2").arg(url_, AvErrorText(rc)));
            // The null packet marks the end of the stream, so the decoders can drain their last
            // frames. A read error ends the file the same way.
            if (videoCodec_) videoQueue_.push(nullptr);
            if (audio_) audioQueue_.push(nullptr);
            eof = true;
            continue;
        }
        if (packet->stream_index == videoStream_ && videoCodec_)
            videoQueue_.push(packet);
        else if (packet->stream_index == audioStream_ && audio_)
            audioQueue_.push(packet);
        else
            av_packet_free(&packet);
    }
}

// Stream -1 makes av_seek_frame count in microseconds. With a start time of 1400000, a target of
// 10000000 seeks to 11400000. The backward flag lands at or before the target; exact is only
// passed on in the mark.
void MediaSession::doSeek(AVFormatContext* input, int64_t targetUs, bool exact) {
    const int rc = av_seek_frame(input, -1, targetUs + startUs_, AVSEEK_FLAG_BACKWARD);
    // Leaves before the serial, clock or queues change, so a refused seek disturbs nothing already
    // queued.
    if (rc < 0) {
        log(QStringLiteral("Seek to %1 us failed: %2").arg(targetUs).arg(AvErrorText(rc)));
        return;
    }
    int serial;
    {
        std::lock_guard lock(mutex_);
        // Serial and target change under one lock, so seekMark() cannot pair a new serial with an
        // old target. This comes before the queue flushes, so the mark is ready when the queues
        // take the new serial.
        serial = ++serial_;
        mark_ = {serial, targetUs, exact};
    }
    clock_.unset();
    steps_ = 0;
    if (audio_) audio_->flush(); // the old sound's clock must not pace the new pictures
    // The end flags are cleared so that playback from the new place can finish and report its end
    // again.
    videoDone_ = false;
    audioDone_ = false;
    endedSent_ = false;
    videoQueue_.flush(serial);
    audioQueue_.flush(serial);
    wake_.notify_all();
}
