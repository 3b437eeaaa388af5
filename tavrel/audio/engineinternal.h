// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inside the engine: the objects the mix thread works on. Not for users.
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/audio/lockfreequeue.h"
#include "tavrel/audio/parameq.h"
#include "tavrel/audio/ramp.h"
#include "tavrel/audio/reverb.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace audio {

// Anything the mix thread hands back to the main thread for deleting.
struct Retired {
    virtual ~Retired() = default;
};

// The first frames after the position last set from the main thread, decoded
// there, so that play and a loop back to that position start at once.
struct HeadCache : Retired {
    std::vector<float> data;
    int64_t start = 0;
    int frames = 0;
};

struct FxUnit : Retired {
    FxHandle id = 0;
    FxType type = FxType::ParamEq;
    ParamEq eq;
    std::unique_ptr<Reverb> reverb;
};

struct SyncEntry {
    SyncHandle id = 0;
    SyncType type = SyncType::End;
    int64_t param = 0;
    SyncProc proc = nullptr;
    SyncProc mixProc = nullptr;
    void* user = nullptr;
    unsigned flags = 0;
};

struct DspEntry {
    DspHandle id = 0;
    DspProc proc = nullptr;
    void* user = nullptr;
    int priority = 0;
};

// Peak meter: publishes the peak of roughly the last 20 ms.
struct PeakMeter {
    static constexpr int PublishFrames = 882;
    float left = 0, right = 0;
    int frames = 0;
    std::atomic<uint32_t> published{0};
    void add(const float* s, int n, int channels);
    void clear() {
        left = right = 0;
        frames = 0;
        published.store(0, std::memory_order_relaxed);
    }
};

struct Channel : Retired {
    Handle handle = 0;
    bool isMixer = false;
    AudioEngine* engine = nullptr;

    // Mix-thread state (main-thread state until the channel is attached).
    Ramp vol, pan;
    bool stopAtVolumeEnd = false; // a slide to -1
    std::array<SyncEntry, 16> syncs{};
    int syncCount = 0;

    // Published for the main thread.
    std::atomic<float> pubVol{1.0f}, pubPan{0.0f};
    std::atomic<bool> pubSlideVol{false}, pubSlidePan{false};
    std::atomic<int> pubActive{int(Active::Stopped)};
    std::atomic<int64_t> pubPos{0};
    PeakMeter meter;

    Channel() { vol.set(1.0f); }
    bool addSync(const SyncEntry& e);
    void removeSync(SyncHandle id);
    // Queues the events of this type (and runs their mix-thread callbacks).
    void fire(SyncType type, uint64_t data, int64_t param, struct Source* src);
    void publishAttributes();
};

struct Block {
    int64_t start = 0;
    uint32_t gen = 0;
    int frames = 0;
    float* data = nullptr;
};

struct Mixer;

struct Source : Channel {
    static constexpr int BlockFrames = 2048;
    static constexpr int Blocks = 16;

    Source(std::unique_ptr<Decoder> d, bool cd);
    ~Source() override;

    std::unique_ptr<Decoder> decoder;
    std::mutex decoderMutex; // worker and main thread only
    int channels = 0;
    int64_t length = 0;
    int originalBits = 0;
    bool cdTrack = false;

    // Decoded blocks on their way from the decoding thread to the mix thread.
    std::vector<float> blockMemory;
    std::array<Block, Blocks> blocks;
    SpscQueue<Block*> filled{Blocks};
    SpscQueue<Block*> empty{Blocks};
    // Decoding side.
    uint32_t prodGen = 0;
    int64_t prodPos = 0;
    bool prodEnd = false;
    Block* spare = nullptr;
    std::atomic<uint32_t> wantGen{0};
    std::atomic<int64_t> wantFrom{0};
    std::atomic<int64_t> endAt{-1}; // where the decoder ran dry for endGen
    std::atomic<uint32_t> endGen{UINT32_MAX};
    // Mix side.
    uint32_t gen = 0;
    int64_t pos = 0;
    Block* cur = nullptr;
    int curOffset = 0;
    HeadCache* cache = nullptr;
    bool ended = false;         // reached its end or was stopped
    bool stalled = false;       // waiting for data
    bool following = false;     // InputFollows: waits for the input before it to end
    bool followed = false;      // a follower took over at its end
    int endedAt = -1;           // frame of the last render() at which it reached its end
    Source* handedTo = nullptr; // the follower that took over: later commands go to it
    int64_t tailLeft = 0;
    Mixer* mixer = nullptr;
    unsigned inputFlags = 0;
    std::array<float, MaxChannels * MaxChannels> matrix{};
    std::array<FxUnit*, 8> fx{};
    int fxCount = 0;
    std::array<DspEntry, 8> dsps{};
    int dspCount = 0;

    // Main-thread shadow.
    int64_t mainLength = 0;
    Handle mixerHandle = 0;
    int64_t cacheStart = -1;

    // Called on the decoding side: fills empty blocks.
    void fill();
    // Mix thread: `frames` frames of this source after effects into out
    // (its channel count); false when nothing is left to sound.
    bool render(float* out, int frames);
    void seekNow(int64_t frame);                // mix thread
    void setCache(HeadCache* c, int64_t frame); // mix thread
    void stopNow();
    // This follower sounds from now on in place of `from`, which has ended.
    void takeOver(Source& from);
    int readData(float* out, int frames);
    void runEffects(float* out, int frames);
    int64_t effectTail() const;
};

struct Mixer : Channel {
    static constexpr int MaxInputs = 4;
    static constexpr int Chunk = 512;
    enum class State { Stopped, Playing, Paused };

    int channels = 2;
    unsigned flags = 0;
    DeviceRuntime* runtime = nullptr;
    std::array<Source*, MaxInputs> inputs{};
    int inputCount = 0;
    State state = State::Stopped;
    // Set on the mix thread when a play from the start takes effect: the
    // card's frame at which the mixer's first frame goes out, and the steady
    // clock (ns) at the start of that period.
    std::atomic<int64_t> startFrame{-1};
    std::atomic<int64_t> startNs{-1};
    bool listed = false;
    int64_t mixed = 0;
    bool endNotified = false;
    std::vector<float> in, out;
    // The last frame it added to the card (per card channel) and the frames
    // left of the ramp in after a resume (see DeclickMs).
    std::array<float, MaxChannels> last{};
    int rampIn = 0, rampFrames = 1;

    // Main-thread shadow.
    std::vector<Handle> inputHandles;

    Mixer(int ch, unsigned f);
    // Adds this mixer's sound to `dev` (devChannels wide). False when the
    // mixer has ended.
    bool mix(float* dev, int frames, int devChannels, bool logCurve);
    void mixChunk(float* dev, int n, int devChannels, bool logCurve);
    // Renders input s into frames [from, n) of the chunk (`out`); false when
    // it has nothing left to sound.
    bool mixInput(Source* s, int from, int n, bool logCurve);
    bool hasFollower(const Source* s) const;
    void removeInput(Source* s);
};

enum class Op : uint8_t {
    Play,
    Pause,
    Stop,
    StopAll,
    SetAttr,
    Slide,
    AddInput,
    SetMatrix,
    SetPosition,
    AddSync,
    RemoveSync,
    AddFx,
    RemoveFx,
    SetEq,
    SetReverb,
    AddDsp,
    RemoveDsp,
    Release
};

struct Command {
    Op op;
    Channel* ch = nullptr;
    Channel* other = nullptr;
    Retired* object = nullptr;
    int64_t i = 0;
    int64_t newLength = -1; // SetPosition: the source's new length (a new CD track)
    float f = 0;
    int attr = 0;
    unsigned flags = 0;
    SyncEntry sync{};
    DspEntry dsp{};
    union {
        EqParams eq;
        ReverbParams reverb;
    };
    Command() : eq() {}
};

struct MatrixData : Retired {
    std::array<float, MaxChannels * MaxChannels> m{};
};

// Pause, Stop and Stop All do not cut a sounding mixer off: its last frame
// is ramped to silence over DeclickMs on the card, and a resume ramps the
// mixer in over the same time. The source does not move meanwhile, so the
// positions kept are those at which the command took effect.
constexpr int DeclickMs = 5;

// What a cut mixer still sounds: its last frame, ramped to silence.
struct DeclickTail {
    std::array<float, MaxChannels> from{};
    int channels = 0;
    int left = 0;
};

struct DeviceRuntime {
    DeviceRuntime(AudioEngine* e, std::unique_ptr<AudioDevice> d);
    AudioEngine* engine;
    std::unique_ptr<AudioDevice> device;
    int number = 0; // the card's number, from 1
    int channels = 2;
    SpscQueue<Command> commands{16384};
    SpscQueue<Retired*> retired{16384};
    std::array<Mixer*, 1024> playing{};
    int playingCount = 0;
    std::array<DeclickTail, 64> tails{};
    int tailCount = 0;
    int declickFrames = 1; // DeclickMs at the card's rate
    std::atomic<float> volume{1.0f};
    std::atomic<bool> outputOn{true};
    // The card's frame count: frames handed to render so far (the period
    // being rendered included), the first frame of the current period and
    // the steady clock (ns) at its start.
    std::atomic<int64_t> framesOut{0};
    int64_t periodFirstFrame = 0;
    std::atomic<int64_t> periodStartNs{0};
    // Set while render runs; passes counts the periods whose commands were
    // taken (waitForMixThreads).
    std::atomic<bool> rendering{false};
    std::atomic<uint64_t> passes{0};
    // Chunks a playing mixer rendered with a source waiting for decoded data.
    std::atomic<int64_t> stalledChunks{0};
    // Set by the main thread when the output went away: commands are then
    // carried out at once on the main thread, and a render still called
    // (one that had begun as the output went) mixes nothing.
    std::atomic<bool> gone{false};

    void render(float* out, int frames); // the device callback
    void apply(const Command& c);
    void list(Mixer* m);
    void unlist(Mixer* m);
    void retire(Retired* r);
    // A sounding mixer is cut: its last frame goes on as a tail.
    void addTail(const Mixer& m);
    void mixTails(float* out, int frames, int D);
};

struct EngineEvent {
    // DeviceLost, DeviceXrun, DeviceScheduling: data = card
    enum Kind : uint8_t { User, MixerEnded, DeviceLost, DeviceXrun, DeviceScheduling } kind = User;
    SyncProc proc = nullptr;
    void* user = nullptr;
    SyncHandle sync = 0;
    Handle channel = 0;
    uint64_t data = 0;
};

class EventQueue {
public:
    EventQueue() : q(65536) {}
    MpscQueue<EngineEvent> q;
    std::atomic<uint64_t> dropped{0};
    std::atomic<void (*)(void*)> wake{nullptr};
    std::atomic<void*> wakeUser{nullptr};
    void push(const EngineEvent& e) {
        if (!q.push(e)) dropped.fetch_add(1, std::memory_order_relaxed);
        if (auto w = wake.load(std::memory_order_acquire))
            w(wakeUser.load(std::memory_order_relaxed));
    }
};

// Carries out a command on the mix thread of rt, or at once on the main
// thread for a channel that belongs to no device (rt null).
void applyCommand(const Command& c, DeviceRuntime* rt);
// Decodes ahead for every source (on a device pulled by hand: its thread).
void pumpDecoders(AudioEngine* e);

// The engine's event queue, reachable from the mix thread.
EventQueue& eventQueueOf(AudioEngine* e);
bool logCurveOf(AudioEngine* e);

// What the engine keeps of an effect for its getters (main thread).
struct AudioEngine::FxRecord {
    Handle source = 0;
    FxType type = FxType::ParamEq;
    EqParams eq;
    ReverbParams reverb;
};

} // namespace audio
