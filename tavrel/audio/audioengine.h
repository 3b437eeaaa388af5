// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/audiotypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The audio engine: decoding sources, mixers with a routing matrix, level and
// pan with per-sample slides, EQ and reverb, sample callbacks, events, and
// output devices.
//
// Threads. Every call is made from the main thread. Each open device mixes on
// its own thread; calls reach it through a lock-free command queue and take
// effect at the start of its next period. Decoding runs ahead on a worker
// thread (or, for devices pulled by hand, on the pulling thread). Events
// (end, slide done, position reached) are detected at mix time on the exact
// frame and queued; deliverEvents() runs their callbacks on the main thread
// in the order they happened. A sync may also have a mix-thread callback,
// which runs at once (the loop seek) and may seek or stop the source.
//
// Handles: sources and mixers share one handle space; 0 is never valid.
// Every failing call returns false / 0 and sets lastError().
namespace audio {

struct Source;
struct Mixer;
struct Channel;
struct DeviceRuntime;
struct Retired;

// What a sync callback gets.
class SyncContext {
public:
    SyncHandle sync = 0;
    Handle channel = 0;
    uint64_t data = 0;
    void* user = nullptr;
    // Mix thread only (false elsewhere): move the source to `frame` at once;
    // the next frame mixed is that frame. Exact when the frame lies in the
    // part decoded ahead at the last position set from the main thread.
    bool seek(int64_t frame);
    // Mix thread only: stop the source at once (its mixer then ends when it
    // was made to end with no source).
    bool stop();

private:
    friend struct Channel;
    Source* source_ = nullptr;
};

struct Levels {
    int left = 0, right = 0; // peaks 0..32768
};

class AudioEngine {
public:
    // backend: the cards; nullptr = SDL output (opened when first used).
    explicit AudioEngine(std::unique_ptr<DeviceBackend> backend = nullptr);
    // Replaces the cards; false (nothing changes) once a card is open.
    bool setBackend(std::unique_ptr<DeviceBackend> backend);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    Error lastError() const { return error_; }

    // ---- Devices (numbered from 1) ----
    std::vector<DeviceInfo> devices();
    // Opens card n (kept open until free()) and makes it current.
    bool init(int device);
    bool setDevice(int device); // false when it is not initialised
    int device() const { return current_; }
    bool start();            // output of the current card on
    bool stop();             // stops every mixer of the current card
    int speakers() const;    // of the current card
    void setVolume(float v); // output level of the current card, 0..1
    float volume() const;
    // The rate everything is mixed at: the first card opened sets it to its
    // own rate (a sound server's, a card's); later cards are opened at it.
    // Sources decode to it. 44100 until a card is open.
    int mixRate() const { return mixRate_; }
    // Period length in ms for cards opened afterwards (0 = the default, 256
    // frames; otherwise held to 6..100 ms, since a GO waits up to one period).
    void setBufferLength(int ms) { bufferMs_ = ms; }
    // The period, in frames at the mix rate, that the next card is asked for.
    int askedPeriod() const;
    // Volume curve: linear (gain = volume) or logarithmic (0 = -100 dB .. 1 = 0 dB).
    void setLogVolumeCurve(bool log) { logCurve_.store(log); }
    // The device object of card n, once it is open (its rate and period as
    // obtained, its xruns; tests pull NullDevices by hand); else nullptr.
    AudioDevice* deviceObject(int device) const;
    // Why the last init() could not open its card (empty when it could).
    const std::string& deviceError() const { return deviceError_; }
    // Runs on the main thread (from deliverEvents) when an open card's
    // output goes away, with the card's number and the reason.
    using DeviceLostFn = std::function<void(int device, const std::string& why)>;
    void setDeviceLostHandler(DeviceLostFn fn) { deviceLost_ = std::move(fn); }
    // Runs on the main thread when card n missed a period, with its count so far.
    using DeviceXrunFn = std::function<void(int device, int64_t xruns)>;
    void setDeviceXrunHandler(DeviceXrunFn fn) { deviceXrun_ = std::move(fn); }
    // Runs on the main thread once card n's mixing thread has settled before
    // its first period: its scheduling is then in the device object
    // (mixScheduling(), schedulingRefusal()).
    using DeviceSchedulingFn = std::function<void(int device)>;
    void setDeviceSchedulingHandler(DeviceSchedulingFn fn) { deviceScheduling_ = std::move(fn); }
    // Once a card with a thread of its own is open: whether the process's
    // memory is locked, and the decoding worker's scheduling (nice
    // DecoderNice when granted).
    const Grant& memoryLock() const { return memoryLock_; }
    const Grant& decoderPriority() const { return decoderPriority_; }
    ThreadScheduling decoderScheduling() const { return decoderScheduling_; }
    // Chunks (up to 512 frames) that a mixer of card n played with a source
    // starved of decoded sound (silence in its place) since the card opened.
    int64_t stalledChunks(int device) const;
    // Periods card n has mixed since it opened (a watchdog sees a card whose
    // output stopped asking: the count stands still).
    uint64_t periodsMixed(int device) const;

    // ---- Sources ----
    Handle createFileSource(const std::string& path, unsigned flags = 0);
    // A MIDI file rendered with the soundfont (empty = the system's default).
    Handle createMidiSource(const std::string& path, const std::string& soundfont = {});
    // An audio CD track; drive empty = the default drive. Tracks count from 0.
    Handle createCdSource(const std::string& drive, int track);
    // Any decoder (takes ownership). decodeHead: decode its first second now,
    // so that play starts at once; a source added to follow another one is
    // decoded ahead by the worker and needs no head.
    Handle createSource(std::unique_ptr<class Decoder> decoder, bool cdTrack = false,
                        bool decodeHead = true);
    // Opens a file for createSource() on any thread: opening scans the whole
    // file for exact lengths and seeks, which takes a while for some formats.
    // flags: SourceFlags; rate: the engine's mixRate(). Null (and *error set)
    // when it cannot be decoded.
    static std::unique_ptr<class Decoder> openFile(const std::string& path, unsigned flags,
                                                   int rate, Error* error);
    int cdTrack(Handle source) const;
    bool setCdTrack(Handle source, int track);
    static int cdTrackCount(const std::string& drive);

    // ---- Mixers ----
    Handle createMixer(int channels, unsigned mixerFlags); // on the current card
    bool addInput(Handle mixer, Handle source, unsigned inputFlags);
    // rows = the mixer's channels (outputs), columns = the source's channels.
    bool setMatrix(Handle source, const std::vector<float>& matrix);
    // Decodes ahead so that play starts at once (done at load).
    bool update(Handle mixer);

    // ---- Attributes ----
    bool setAttribute(Handle ch, Attribute a, float value);
    bool getAttribute(Handle ch, Attribute a, float* value) const;
    // A volume slide to -1 fades to silence and then stops the channel.
    bool slideAttribute(Handle ch, Attribute a, float target, int ms);
    bool isSliding(Handle ch, Attribute a) const;

    // ---- Effects and sample callbacks (sources) ----
    FxHandle addFx(Handle source, FxType type);
    bool removeFx(Handle source, FxHandle fx);
    bool getEq(FxHandle fx, EqParams* p) const;
    bool setEq(FxHandle fx, const EqParams& p);
    bool getReverb(FxHandle fx, ReverbParams* p) const;
    bool setReverb(FxHandle fx, const ReverbParams& p);
    DspHandle addDsp(Handle source, DspProc proc, void* user, int priority);
    bool removeDsp(Handle source, DspHandle dsp);

    // ---- Events ----
    // proc runs on the main thread (deliverEvents), mixProc at once on the mix
    // thread; either may be null. Position syncs are on sources (param = frame).
    SyncHandle setSync(Handle ch, SyncType type, int64_t param, SyncProc proc, void* user,
                       unsigned flags = 0, SyncProc mixProc = nullptr);
    bool removeSync(Handle ch, SyncHandle sync);
    // The end event of `from` said that the source `to` (added with
    // InputFollows) took over: the slide events registered on `from` belong
    // to `to` from now on (removeSync on `to`).
    void followerTookOver(Handle from, Handle to);
    // Runs the callbacks of the queued events; returns how many ran. The Qt
    // bridge (qtaudioevents.h) calls it when events arrive.
    int deliverEvents();
    // Called (from a mix thread) whenever an event was queued; must not block.
    void setEventWakeup(void (*wake)(void*), void* user);

    // ---- Transport (mixers) ----
    bool play(Handle mixer, bool restart);
    // GO timing. The card a mixer plays on: its frame count (every frame
    // handed out so far, the period in progress included), the steady clock
    // now, its period and rate.
    struct CardClock {
        int64_t frames = 0, ns = 0;
        int period = 0, rate = 0;
    };
    bool cardClock(Handle mixer, CardClock* out) const;
    // Once a play() from the start took effect: the card frame of the
    // mixer's first frame and the steady clock at the start of that period.
    // False until then.
    struct StartStamp {
        int64_t frame = -1, ns = -1;
    };
    bool startStamp(Handle mixer, StartStamp* out) const;
    bool pause(Handle mixer);
    bool stopChannel(Handle mixer);
    Active isActive(Handle ch) const;

    // ---- Positions, lengths, information ----
    bool setPosition(Handle source, int64_t frame);
    int64_t position(Handle ch) const; // -1 on error
    int64_t length(Handle source) const;
    double framesToSeconds(int64_t frames) const { return double(frames) / mixRate_; }
    int64_t secondsToFrames(double s) const { return int64_t(s * mixRate_ + 0.5); }
    int64_t framesToBytes(Handle ch, int64_t frames) const;
    int64_t bytesToFrames(Handle ch, int64_t bytes) const;
    bool info(Handle ch, ChannelInfo* info) const;
    bool level(Handle ch, Levels* levels) const;

    // Frees a source (its mixer ends when it was made to end with no source)
    // or a mixer (with the sources added to be freed with it).
    bool freeChannel(Handle ch);
    // Stops everything and closes every card.
    void free();
    // Waits until every card's mix thread has taken the commands posted so
    // far, so that no callback or DSP of a freed channel runs any more and
    // its user data may go. Cards that are not rendering pass at once. False
    // when limitMs passed first. Never from a mix thread.
    bool waitForMixThreads(int limitMs = 2000) const;

private:
    friend struct DeviceRuntime;
    friend struct Mixer;
    friend struct Source;
    friend class EventQueue& eventQueueOf(AudioEngine* e);
    friend bool logCurveOf(AudioEngine* e);
    friend void pumpDecoders(AudioEngine* e);
    struct FxRecord;
    struct SyncRecord {
        Handle channel;
        SyncType type;
    };
    struct DspRecord {
        Handle channel;
    };

    Handle addChannel(Channel* ch);
    Channel* find(Handle h) const;
    Source* findSource(Handle h) const;
    Mixer* findMixer(Handle h) const;
    bool fail(Error e) const;
    bool post(DeviceRuntime* dev, const struct Command& c);
    DeviceRuntime* runtimeOf(Channel* ch) const;
    void release(Channel* ch);
    void reap();
    void pumpAll();
    void workerLoop();
    void startWorker();
    void mixerEnded(Handle mixer);
    void deviceWentAway(int device);
    bool buildHeadCache(Source* s, int64_t frame);
    bool rateIsFree() const;

    DeviceBackend& backend();

    std::unique_ptr<DeviceBackend> backend_;
    std::string deviceError_;
    DeviceLostFn deviceLost_;
    DeviceXrunFn deviceXrun_;
    DeviceSchedulingFn deviceScheduling_;
    Grant memoryLock_, decoderPriority_;
    ThreadScheduling decoderScheduling_;
    std::vector<std::unique_ptr<DeviceRuntime>> runtimes_; // index = device - 1
    int current_ = 0;
    int bufferMs_ = 0;
    int mixRate_ = DefaultMixRate;
    std::atomic<bool> logCurve_{false};
    mutable Error error_ = Error::Ok;

    std::vector<Channel*> slots_;
    std::vector<uint32_t> generations_;
    uint32_t nextId_ = 1;
    std::unordered_map<FxHandle, std::unique_ptr<FxRecord>> fx_;
    std::unordered_map<SyncHandle, SyncRecord> syncs_;
    std::unordered_map<DspHandle, DspRecord> dsps_;

    std::unique_ptr<class EventQueue> events_;

    std::mutex pumpMutex_;
    std::vector<Source*> pumpList_;
    std::thread worker_;
    std::atomic<bool> workerStop_{false};
};

} // namespace audio
