// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/peakscan.h"

#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/audio/mididecoder.h"
#include "tavrel/audio/mp3index.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace audio {

namespace {

// What every worker of one scan shares.
struct Job {
    std::string path;
    std::atomic<uint32_t>* peaks = nullptr;
    int columns = 0;
    int64_t framesPerColumn = 1;
    int mixRate = DefaultMixRate;
    const std::atomic<bool>* abort = nullptr;
    bool aborted() const { return abort->load(std::memory_order_relaxed); }
};

int64_t ceilDiv(int64_t a, int64_t b) {
    return a <= 0 ? 0 : (a + b - 1) / b;
}

uint16_t toLevel(float peak) {
    return uint16_t(std::lround(std::min(peak, 1.0f) * 32768.0f));
}

// The highest peaks of a run of samples, per side; fills `left` and `right`.
using PeakFn = std::function<void(int from, int to, float& left, float& right)>;

// Collects the peaks of the columns [first, end) from samples at the file's
// rate, in order, and stores each column when its last sample has passed.
class ColumnSink {
public:
    ColumnSink(const Job& job, int fileRate, int first, int end)
        : job_(job), rate_(fileRate), col_(first), end_(end), colEnd_(boundary(first + 1)) {}

    // The first sample (at the file's rate) of column c.
    int64_t boundary(int c) const {
        return ceilDiv(int64_t(c) * job_.framesPerColumn * rate_, job_.mixRate);
    }
    int64_t firstSample() const { return boundary(col_); }

    // Samples [at, at + count) whose peaks `peaks` gives (indexes from 0 =
    // sample at). False once past the last column.
    bool add(int64_t at, int count, const PeakFn& peaks) {
        if (col_ >= end_) return false;
        int64_t from = std::max(at, boundary(col_));
        const int64_t to = at + count;
        while (from < to) {
            if (from >= colEnd_) {
                if (!nextColumn()) return false;
                continue;
            }
            const int64_t stop = std::min(to, colEnd_);
            peaks(int(from - at), int(stop - at), left_, right_);
            seen_ = true;
            from = stop;
        }
        if (to >= colEnd_ && !nextColumn()) return false;
        return true;
    }
    // The data ended: the column in progress holds what it got.
    void finish() {
        if (col_ < end_ && seen_) store();
    }

private:
    bool nextColumn() {
        store();
        ++col_;
        colEnd_ = boundary(col_ + 1);
        return col_ < end_;
    }
    void store() {
        if (col_ >= 0 && col_ < job_.columns)
            job_.peaks[col_].store(uint32_t(toLevel(left_)) | uint32_t(toLevel(right_)) << 16,
                                   std::memory_order_relaxed);
        left_ = right_ = 0;
        seen_ = false;
    }

    const Job& job_;
    int rate_;
    int col_;
    int end_;
    int64_t colEnd_;
    float left_ = 0, right_ = 0;
    bool seen_ = false;
};

// Sample magnitudes, 0..1.
inline float magnitude(float v) {
    return std::fabs(v);
}
inline float magnitude(double v) {
    return float(std::fabs(v));
}
inline float magnitude(int16_t v) {
    return float(std::abs(int(v))) / 32768.0f;
}
inline float magnitude(int32_t v) {
    return float(std::fabs(double(v)) / 2147483648.0);
}
inline float magnitude(uint8_t v) {
    return float(std::abs(int(v) - 128)) / 128.0f;
}

// One channel's peak over samples [from, to), `stride` apart (four running
// maxima side by side: the loop is a good part of the scan's own cost).
template <typename T> float channelPeak(const T* p, int stride, int from, int to) {
    float m[4] = {0, 0, 0, 0};
    const size_t s = size_t(stride);
    int i = from;
    for (; i + 4 <= to; i += 4)
        for (int k = 0; k < 4; ++k) {
            const float v = magnitude(p[size_t(i + k) * s]);
            m[k] = v > m[k] ? v : m[k];
        }
    for (; i < to; ++i) {
        const float v = magnitude(p[size_t(i) * s]);
        m[0] = v > m[0] ? v : m[0];
    }
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// Left takes the even channels, right the odd ones; one channel feeds both.
inline void addChannel(int c, int channels, float m, float& left, float& right) {
    if (channels == 1 || c % 2 == 0) left = std::max(left, m);
    if (channels == 1 || c % 2 == 1) right = std::max(right, m);
}

template <typename T>
void framePeaks(const AVFrame* f, bool planar, int channels, int from, int to, float& left,
                float& right) {
    for (int c = 0; c < channels; ++c) {
        const float m =
            planar ? channelPeak(reinterpret_cast<const T*>(f->extended_data[c]), 1, from, to)
                   : channelPeak(reinterpret_cast<const T*>(f->data[0]) + c, channels, from, to);
        addChannel(c, channels, m, left, right);
    }
}

// The peaks of a decoded frame's samples, whatever its sample format; null
// for formats we do not read.
PeakFn peaksOf(const AVFrame* f) {
    const int ch = f->ch_layout.nb_channels;
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    auto make = [&](auto tag) -> PeakFn {
        using T = decltype(tag);
        return [f, planar, ch](int from, int to, float& l, float& r) {
            framePeaks<T>(f, planar, ch, from, to, l, r);
        };
    };
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT:
        return make(float{});
    case AV_SAMPLE_FMT_DBL:
        return make(double{});
    case AV_SAMPLE_FMT_S16:
        return make(int16_t{});
    case AV_SAMPLE_FMT_S32:
        return make(int32_t{});
    case AV_SAMPLE_FMT_U8:
        return make(uint8_t{});
    default:
        return {};
    }
}

// One FFmpeg input: the file's best audio stream and its decoder.
struct Input {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    ~Input() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }
    // manualSkip: keep the samples the encoder put before the sound (the
    // caller counts them off itself).
    bool open(const std::string& path, bool manualSkip) {
        av_log_set_level(AV_LOG_QUIET);
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "usetoc", "0", 0);
        const int r = avformat_open_input(&fmt, path.c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (r < 0 || avformat_find_stream_info(fmt, nullptr) < 0) return false;
        const AVCodec* c = nullptr;
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &c, 0);
        if (stream < 0 || !c) return false;
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (int(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
        codec = avcodec_alloc_context3(c);
        if (!codec || avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar) < 0)
            return false;
        codec->thread_count = 1;
        codec->pkt_timebase = fmt->streams[stream]->time_base;
        if (manualSkip) codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (avcodec_open2(codec, c, nullptr) < 0 || codec->sample_rate <= 0 ||
            codec->ch_layout.nb_channels <= 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }
    AVCodecID codecId() const { return fmt->streams[stream]->codecpar->codec_id; }

    // Decodes on, handing each frame with the number of the packet that gave
    // it to `take`, until `take` or `stop` says no or the data ends.
    template <typename Take> void run(int64_t firstPacket, const Job& job, Take take) {
        int64_t counter = firstPacket;
        bool flushing = false;
        while (!job.aborted()) {
            if (!flushing) {
                if (av_read_frame(fmt, packet) < 0) {
                    flushing = true;
                    avcodec_send_packet(codec, nullptr);
                } else {
                    const bool ours = packet->stream_index == stream;
                    if (ours) avcodec_send_packet(codec, packet);
                    av_packet_unref(packet);
                    if (!ours) continue;
                    ++counter;
                }
            }
            for (;;) {
                const int r = avcodec_receive_frame(codec, frame);
                if (r != 0) {
                    if (flushing && r != AVERROR(EAGAIN)) return;
                    break;
                }
                const bool more = take(frame, counter - 1);
                av_frame_unref(frame);
                if (!more) return;
            }
        }
    }
};

// The whole file from its start, counting samples as they come.
bool scanSequential(const Job& job) {
    Input in;
    if (!in.open(job.path, false)) return false;
    ColumnSink sink(job, in.codec->sample_rate, 0, job.columns);
    int64_t at = 0;
    in.run(0, job, [&](AVFrame* f, int64_t) {
        const PeakFn peaks = peaksOf(f);
        if (!peaks) return false;
        const bool more = sink.add(at, f->nb_samples, peaks);
        at += f->nb_samples;
        return more;
    });
    if (!job.aborted()) sink.finish();
    return true;
}

// Frames decoded before a segment's first sample, so that the bit reservoir
// and the filter banks are filled when it starts.
constexpr int PreRollSamples = 8192;

// Columns [first, end) of an MP3 file, reached through its frame index: the
// output of packet k starts at sample k x samplesPerFrame - skip.
void scanMp3Segment(const Job& job, const Mp3Index& index, int64_t skip, int first, int end) {
    Input in;
    if (!in.open(job.path, true)) return;
    ColumnSink sink(job, index.sampleRate, first, end);
    const int spf = index.samplesPerFrame;
    const int64_t wanted = (sink.firstSample() + skip) / spf - ceilDiv(PreRollSamples, spf);
    const int64_t k0 = std::clamp<int64_t>(wanted, 0, int64_t(index.frames.size()) - 1);
    if (k0 > 0 && av_seek_frame(in.fmt, in.stream, index.frames[size_t(k0)], AVSEEK_FLAG_BYTE) < 0)
        return;
    in.run(k0, job, [&](AVFrame* f, int64_t packet) {
        const PeakFn peaks = peaksOf(f);
        if (!peaks) return false;
        return sink.add(packet * spf - skip, f->nb_samples, peaks);
    });
    if (!job.aborted()) sink.finish();
}

// An MP3 file in segments side by side; false when it has no usable index
// (the decoder's rate is `rate`).
bool scanMp3(const Job& job, int rate, int threads) {
    const Mp3Index index = ScanMp3(job.path);
    if (!index.ok || index.frames.empty() || index.samplesPerFrame <= 0 || index.sampleRate != rate)
        return false;
    // The same count as the engine's decoder: the decoder's own delay (529)
    // comes on top of the encoder's.
    const int64_t skip = index.tagged ? index.encoderDelay + 529 : 0;
    const int64_t samples = int64_t(index.frames.size()) * index.samplesPerFrame - skip;
    const int64_t frames = samples * job.mixRate / index.sampleRate;
    const int used = int(std::clamp<int64_t>(ceilDiv(frames, job.framesPerColumn), 1, job.columns));
    const int parts = std::clamp(threads, 1, used);
    std::vector<std::thread> helpers;
    for (int p = 1; p < parts; ++p)
        helpers.emplace_back(scanMp3Segment, std::cref(job), std::cref(index), skip,
                             used * p / parts, used * (p + 1) / parts);
    scanMp3Segment(job, index, skip, 0, used / parts);
    for (std::thread& t : helpers)
        t.join();
    return true;
}

// Through the engine's decoders (MIDI, CD tracks ...), at the mix rate.
bool scanWithEngine(const Job& job) {
    Error error = Error::Ok;
    std::unique_ptr<Decoder> d = openPlotFile(job.path, job.mixRate, &error);
    if (!d) return false;
    const int ch = std::max(1, d->channels());
    ColumnSink sink(job, job.mixRate, 0, job.columns);
    std::vector<float> buffer(size_t(4096) * size_t(ch));
    int64_t at = 0;
    while (!job.aborted()) {
        const int n = d->read(buffer.data(), 4096);
        if (n <= 0) break;
        const bool more = sink.add(at, n, [&](int from, int to, float& l, float& r) {
            for (int c = 0; c < ch; ++c)
                addChannel(c, ch, channelPeak(buffer.data() + c, ch, from, to), l, r);
        });
        at += n;
        if (!more) return true;
    }
    if (!job.aborted()) sink.finish();
    return true;
}

bool isMidi(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mid";
}

// The sample rate of an MP3 file; 0 for other files.
int mp3Rate(const std::string& path) {
    Input in;
    return in.open(path, false) && in.codecId() == AV_CODEC_ID_MP3 ? in.codec->sample_rate : 0;
}

} // namespace

std::unique_ptr<Decoder> openPlotFile(const std::string& path, int rate, Error* error) {
    if (isMidi(path)) return MidiDecoder::open(path, {}, rate, error);
    return AudioEngine::openFile(path, 0, rate, error);
}

PeakScan::PeakScan(int columns)
    : columns_(std::max(columns, 1)), peaks_(new std::atomic<uint32_t>[size_t(columns_)]) {
    clear();
}

PeakScan::~PeakScan() {
    abort();
}

int64_t PeakScan::framesPerColumn(int64_t lengthFrames, int columns, int mixRate) {
    const int64_t least = std::max<int64_t>(1, std::llround(0.02 * mixRate));
    return std::max(lengthFrames / std::max(columns, 1), least);
}

void PeakScan::clear() {
    for (int i = 0; i < columns_; ++i)
        peaks_[size_t(i)].store(0, std::memory_order_relaxed);
}

void PeakScan::start(const std::string& path, int64_t framesPerColumn, int mixRate, int threads) {
    abort();
    clear();
    abort_.store(false);
    readable_.store(true);
    if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    auto job = std::make_shared<Job>();
    job->path = path;
    job->peaks = peaks_.get();
    job->columns = columns_;
    job->framesPerColumn = std::max<int64_t>(1, framesPerColumn);
    job->mixRate = mixRate > 0 ? mixRate : DefaultMixRate;
    job->abort = &abort_;
    running_.store(1, std::memory_order_release);
    workers_.emplace_back([this, job, threads] {
        const bool midi = isMidi(job->path);
        const int mp3 = midi ? 0 : mp3Rate(job->path);
        const bool ok = (mp3 > 0 && scanMp3(*job, mp3, threads)) ||
                        (!midi && scanSequential(*job)) || scanWithEngine(*job);
        if (!ok) readable_.store(false);
        running_.store(0, std::memory_order_release);
    });
}

void PeakScan::abort() {
    abort_.store(true);
    join();
}

void PeakScan::join() {
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

} // namespace audio
