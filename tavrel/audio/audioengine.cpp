// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/audioengine.h"

#include "tavrel/audio/cddecoder.h"
#include "tavrel/audio/engineinternal.h"
#include "tavrel/audio/ffmpegdecoder.h"
#include "tavrel/audio/mididecoder.h"
#include "tavrel/audio/sdldevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

namespace audio {

namespace {
// Keeps the main thread's view of cards, mixers and sources and passes changes on to the threads
// that mix. A call looks up its channel by handle, updates the engine's own records and sends a
// Command through post() to the card's queue. Events come back in events_ and are carried out by
// deliverEvents(); retired objects come back through a second queue and are deleted in reap(). A
// worker thread decodes ahead under pumpMutex_. A card must be opened with init() before a mixer
// can be made, and free() stops the threads first.
constexpr int SlotBits = 12;
// A handle has the slot in its low 12 bits and the slot's generation in the 20 above: slot 5 in
// generation 3 is (3 << 12) | 5 = 12293.
constexpr uint32_t SlotMask = (1u << SlotBits) - 1;
} // namespace

EventQueue& eventQueueOf(AudioEngine* e) {
    return *e->events_;
}
bool logCurveOf(AudioEngine* e) {
    return e->logCurve_.load(std::memory_order_relaxed);
}

// The lock is held for the whole pass, so that a source cannot be released while it is filled:
// freeChannel() needs the same lock to take it off the list.
void pumpDecoders(AudioEngine* e) {
    std::lock_guard lock(e->pumpMutex_);
    for (Source* s : e->pumpList_)
        s->fill();
}

// ---- Engine ----

AudioEngine::AudioEngine(std::unique_ptr<DeviceBackend> backend)
    : backend_(std::move(backend)), slots_(size_t(1) << SlotBits, nullptr),
      generations_(size_t(1) << SlotBits, 0), events_(std::make_unique<EventQueue>()) {}

// Refused once a card is open. Entries that init() made room for but did not fill are null and do
// not count; they are cleared so that the next init() sizes the table for the new backend.
bool AudioEngine::setBackend(std::unique_ptr<DeviceBackend> backend) {
    for (const auto& rt : runtimes_)
        if (rt) return false;
    backend_ = std::move(backend);
    runtimes_.clear();
    return true;
}

DeviceBackend& AudioEngine::backend() {
    if (!backend_) backend_ = std::make_unique<SdlBackend>();
    return *backend_;
}

AudioEngine::~AudioEngine() {
    free();
}

// Returns false so that a bool method can end with it; methods with another result use the comma
// form to give 0, -1 or nullptr.
bool AudioEngine::fail(Error e) const {
    error_ = e;
    return false;
}

// Takes ownership of ch: when no slot is free it is deleted here and 0 is returned. Slot 0 is
// never given out.
Handle AudioEngine::addChannel(Channel* ch) {
    reap();
    for (uint32_t i = 1; i < slots_.size(); ++i) {
        if (slots_[i]) continue;
        // The generation wraps within its 20 bits and skips 0, so that a handle kept from the
        // slot's earlier owner no longer matches. Only after 1,048,575 reuses of one slot does the
        // same handle come round again.
        generations_[i] = (generations_[i] + 1) & (0xFFFFFFFFu >> SlotBits);
        if (generations_[i] == 0) generations_[i] = 1;
        slots_[i] = ch;
        ch->handle = (generations_[i] << SlotBits) | i;
        ch->engine = this;
        error_ = Error::Ok;
        return ch->handle;
    }
    delete ch;
    fail(Error::Busy);
    return 0;
}

Channel* AudioEngine::find(Handle h) const {
    const uint32_t i = h & SlotMask;
    // Comparing the whole handle, not just the slot, turns away a handle whose slot has been given
    // to another channel since. A lookup sets error_ either way, so a method that reports an error
    // of its own has to do so after its lookups.
    if (h == 0 || i >= slots_.size() || !slots_[i] || slots_[i]->handle != h) {
        error_ = Error::Handle;
        return nullptr;
    }
    error_ = Error::Ok;
    return slots_[i];
}

Source* AudioEngine::findSource(Handle h) const {
    Channel* c = find(h);
    if (!c || c->isMixer) return fail(Error::Handle), nullptr;
    return static_cast<Source*>(c);
}

Mixer* AudioEngine::findMixer(Handle h) const {
    Channel* c = find(h);
    if (!c || !c->isMixer) return fail(Error::Handle), nullptr;
    return static_cast<Mixer*>(c);
}

DeviceRuntime* AudioEngine::runtimeOf(Channel* ch) const {
    if (ch->isMixer) return static_cast<Mixer*>(ch)->runtime;
    const auto* s = static_cast<Source*>(ch);
    // A source reaches a card only through its mixer. The mixer is looked up by hand because
    // find() would overwrite error_. Null means the source has no live mixer, and post() then
    // applies the command at once.
    const uint32_t i = s->mixerHandle & SlotMask;
    if (!s->mixerHandle || !slots_[i] || slots_[i]->handle != s->mixerHandle) return nullptr;
    return static_cast<Mixer*>(slots_[i])->runtime;
}

bool AudioEngine::post(DeviceRuntime* rt, const Command& c) {
    // With no card, or one that is gone, no other thread mixes the channel, so the command is
    // carried out on the calling thread. Otherwise it takes effect when the card's thread gets to
    // it, and a full queue refuses it with Busy.
    if (!rt || rt->gone) {
        applyCommand(c, rt);
        return true;
    }
    if (!rt->commands.push(c)) return fail(Error::Busy);
    return true;
}

// ---- Devices ----

static DeviceRuntime* currentRuntime(const std::vector<std::unique_ptr<DeviceRuntime>>& r, int n) {
    // Cards count from 1, so the 0 that current_ holds after free() gives null, as does a card
    // that was not opened.
    return n >= 1 && n <= int(r.size()) ? r[size_t(n - 1)].get() : nullptr;
}

// A card's output went away or missed a period: on the device's thread, so
// only a queued event.
static void deviceNoticeOnItsThread(void* runtime, AudioDevice::Notice what) {
    auto* rt = static_cast<DeviceRuntime*>(runtime);
    EngineEvent e;
    e.kind = what == AudioDevice::Notice::Lost   ? EngineEvent::DeviceLost
             : what == AudioDevice::Notice::Xrun ? EngineEvent::DeviceXrun
                                                 : EngineEvent::DeviceScheduling;
    // The event carries the card's number, not a pointer: the main thread looks the card up again
    // when it delivers the event and finds null if it has gone by then.
    e.data = uint64_t(rt->number);
    eventQueueOf(rt->engine).push(e);
}

std::vector<DeviceInfo> AudioEngine::devices() {
    return backend().list();
}

// Opens a card the first time its number is asked for; a later call only makes it current again.
// The runtime is stored after open() has succeeded, so a card that failed can be tried again.
bool AudioEngine::init(int device) {
    const auto list = devices();
    if (device < 1 || device > int(list.size())) return fail(Error::Device);
    // The table only grows: shrinking it when the list gets shorter would destroy cards that are
    // open.
    if (runtimes_.size() < list.size()) runtimes_.resize(list.size());
    auto& rt = runtimes_[size_t(device - 1)];
    if (!rt) {
        deviceError_.clear();
        auto dev = backend().create(device - 1);
        if (!dev) return fail(Error::Init);
        // Before the card's buffers are made: they are locked as they are
        // touched.
        if (!dev->pullsByHand()) memoryLock_ = lockProcessMemory();
        auto r = std::make_unique<DeviceRuntime>(this, std::move(dev));
        // Number and handler have to be in place before open(), since the device's thread may
        // report its scheduling before open() returns.
        r->number = device;
        r->device->setNoticeHandler(&deviceNoticeOnItsThread, r.get());
        const int period = askedPeriod();
        // The callback keeps this bare pointer. Moving r into runtimes_ below moves the ownership,
        // not the object, so the pointer stays good.
        DeviceRuntime* raw = r.get();
        std::string why;
        // The first card, opened while no channel exists, is passed rate 0 and mixRate_ then
        // follows it. Any card after that has to open at mixRate_, as existing sources are decoded
        // at that rate.
        const bool chooses = rateIsFree();
        if (!r->device->open(
                period, chooses ? 0 : mixRate_,
                [raw](float* out, int frames) { raw->render(out, frames); }, &why)) {
            deviceError_ = why.empty() ? std::string("the card cannot be opened") : why;
            return fail(Error::Init);
        }
        if (chooses && r->device->rate() > 0) mixRate_ = r->device->rate();
        r->channels = std::clamp(r->device->channels(), 1, MaxChannels);
        rt = std::move(r);
        if (!rt->device->pullsByHand() && !worker_.joinable()) startWorker();
    }
    current_ = device;
    error_ = Error::Ok;
    return true;
}

// The period is what GO waits for at most: 5..100 ms, default 256 frames.
int AudioEngine::askedPeriod() const {
    // At 48000 Hz a buffer of 20 ms gives 960 frames; 2 ms would be 96 and is raised to 256, and
    // 200 ms would be 9600 and is cut to 4800.
    return bufferMs_ > 0 ? std::clamp(bufferMs_ * mixRate_ / 1000, 256, mixRate_ / 10) : 256;
}

// The mix rate may follow a card only while nothing depends on it: no card
// mixes yet and no source has been decoded at the old rate.
bool AudioEngine::rateIsFree() const {
    for (const auto& rt : runtimes_)
        if (rt) return false;
    return std::all_of(slots_.begin(), slots_.end(), [](Channel* c) { return c == nullptr; });
}

// Switches between cards that are already open and opens none itself. Mixers made earlier stay on
// their own card.
bool AudioEngine::setDevice(int device) {
    if (device < 1 || device > int(runtimes_.size()) || !runtimes_[size_t(device - 1)])
        return fail(device < 1 ? Error::Device : Error::Init);
    current_ = device;
    error_ = Error::Ok;
    return true;
}

bool AudioEngine::start() {
    DeviceRuntime* rt = currentRuntime(runtimes_, current_);
    if (!rt) return fail(Error::Init);
    rt->outputOn.store(true);
    return true;
}

bool AudioEngine::stop() {
    DeviceRuntime* rt = currentRuntime(runtimes_, current_);
    if (!rt) return fail(Error::Init);
    Command c;
    c.op = Op::StopAll;
    return post(rt, c);
}

int AudioEngine::speakers() const {
    DeviceRuntime* rt = currentRuntime(runtimes_, current_);
    return rt ? rt->channels : 0;
}

void AudioEngine::setVolume(float v) {
    if (DeviceRuntime* rt = currentRuntime(runtimes_, current_))
        rt->volume.store(std::clamp(v, 0.0f, 1.0f));
}

float AudioEngine::volume() const {
    DeviceRuntime* rt = currentRuntime(runtimes_, current_);
    return rt ? rt->volume.load() : 0.0f;
}

int64_t AudioEngine::stalledChunks(int device) const {
    DeviceRuntime* rt = currentRuntime(runtimes_, device);
    return rt ? rt->stalledChunks.load(std::memory_order_relaxed) : 0;
}

uint64_t AudioEngine::periodsMixed(int device) const {
    DeviceRuntime* rt = currentRuntime(runtimes_, device);
    return rt ? rt->passes.load(std::memory_order_relaxed) : 0;
}

AudioDevice* AudioEngine::deviceObject(int device) const {
    DeviceRuntime* rt = currentRuntime(runtimes_, device);
    return rt ? rt->device.get() : nullptr;
}

// The decoding worker runs above ordinary programs, below the mixing
// threads; it is running at that priority before init() returns.
void AudioEngine::startWorker() {
    // free() leaves the flag set; clearing it lets an init() after free() start a new worker.
    workerStop_ = false;
    std::promise<void> settled;
    std::future<void> done = settled.get_future();
    worker_ = std::thread([this, &settled] {
        // Both results are written before set_value(), so the main thread can read them without a
        // lock once done.wait() has returned.
        decoderPriority_ = raisePriority(currentThreadId(), DecoderNice);
        decoderScheduling_ = currentScheduling();
        settled.set_value();
        workerLoop();
    });
    done.wait();
}

// The sleep between passes leaves pumpMutex_ free for the main thread. The stop flag is read once
// a pass, so the join in free() waits for one pass and one sleep at most.
void AudioEngine::workerLoop() {
    while (!workerStop_.load()) {
        pumpDecoders(this);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---- Sources and mixers ----

Handle AudioEngine::createFileSource(const std::string& path, unsigned flags) {
    Error e = Error::Ok;
    // The decoder converts to mixRate_ as it stands now. A source made before the first init()
    // therefore fixes the rate that card is asked for.
    auto d = FfmpegDecoder::open(path, flags & SourceMono, mixRate_, &e);
    if (!d) return fail(e), 0;
    return createSource(std::move(d));
}

Handle AudioEngine::createMidiSource(const std::string& path, const std::string& soundfont) {
    Error e = Error::Ok;
    auto d = MidiDecoder::open(path, soundfont, mixRate_, &e);
    if (!d) return fail(e), 0;
    return createSource(std::move(d));
}

Handle AudioEngine::createCdSource(const std::string& drive, int track) {
    Error e = Error::Ok;
    auto d = CdDecoder::open(drive, track, mixRate_, &e);
    if (!d) return fail(e), 0;
    // The flag marks the decoder as a CdDecoder; cdTrack() and setCdTrack() go by it alone when
    // they cast.
    return createSource(std::move(d), true);
}

int AudioEngine::cdTrackCount(const std::string& drive) {
    return CdDecoder::trackCount(drive);
}

int AudioEngine::cdTrack(Handle source) const {
    Source* s = findSource(source);
    if (!s || !s->cdTrack) return fail(Error::Illegal), -1;
    return static_cast<CdDecoder*>(s->decoder.get())->track();
}

bool AudioEngine::setCdTrack(Handle source, int track) {
    Source* s = findSource(source);
    if (!s || !s->cdTrack) return fail(Error::Illegal);
    {
        // Track and length change under one lock, so that nobody who holds decoderMutex sees the
        // new track with the old length. The block ends before buildHeadCache(), which takes the
        // same mutex.
        std::lock_guard lock(s->decoderMutex);
        if (!static_cast<CdDecoder*>(s->decoder.get())->setTrack(track))
            return fail(Error::NotAvail);
        s->mainLength = s->decoder->length();
    }
    s->cacheStart = -1;
    return buildHeadCache(s, 0);
}

std::unique_ptr<Decoder> AudioEngine::openFile(const std::string& path, unsigned flags, int rate,
                                               Error* error) {
    return FfmpegDecoder::open(path, flags & SourceMono, rate, error);
}

// The source joins pumpList_ last, so that the worker does not fill it before its head is decoded
// and its position set. As it has no mixer yet, the command from buildHeadCache() is applied at
// once on this thread.
Handle AudioEngine::createSource(std::unique_ptr<Decoder> decoder, bool cdTrack, bool decodeHead) {
    if (!decoder || decoder->channels() < 1 || decoder->channels() > MaxChannels)
        return fail(Error::Format), 0;
    auto* s = new Source(std::move(decoder), cdTrack);
    const Handle h = addChannel(s);
    if (!h) return 0;
    if (decodeHead) buildHeadCache(s, 0);
    {
        std::lock_guard lock(pumpMutex_);
        pumpList_.push_back(s);
    }
    return h;
}

// Decodes the start on the calling thread, so that the sound is in memory before the card needs
// it. At 48000 Hz with 10000 frames left it reads 10000; at the very end it reads none and sends
// an empty cache.
bool AudioEngine::buildHeadCache(Source* s, int64_t frame) {
    auto* cache = new HeadCache;
    cache->start = frame;
    // A second of sound from the position set.
    const int want = int(std::min<int64_t>(mixRate_, s->mainLength - frame));
    cache->data.resize(size_t(std::max(want, 0)) * s->channels);
    {
        std::lock_guard lock(s->decoderMutex);
        if (want > 0 && s->decoder->seek(frame))
            cache->frames = s->decoder->read(cache->data.data(), want);
    }
    s->cacheStart = frame;
    // Published before the command is taken, so that position() answers with the new place at
    // once.
    s->pubPos.store(frame);
    Command c;
    c.op = Op::SetPosition;
    c.ch = s;
    c.object = cache;
    c.i = frame;
    c.newLength = s->mainLength;
    return post(runtimeOf(s), c);
}

Handle AudioEngine::createMixer(int channels, unsigned mixerFlags) {
    DeviceRuntime* rt = currentRuntime(runtimes_, current_);
    if (!rt) return fail(Error::Init), 0;
    if (channels < 1 || channels > MaxChannels) return fail(Error::Illegal), 0;
    auto* m = new Mixer(channels, mixerFlags);
    // The mixer is tied to the card that is current now; its commands go to that card's queue
    // whatever setDevice() chooses later.
    m->runtime = rt;
    return addChannel(m);
}

// Records the link on both sides for the main thread, as handles, and tells the mixing side by
// command. A source can be in one mixer at a time; a second addInput() is Illegal.
bool AudioEngine::addInput(Handle mixer, Handle source, unsigned inputFlags) {
    Mixer* m = findMixer(mixer);
    Source* s = m ? findSource(source) : nullptr;
    if (!m || !s) return false;
    if (s->mixerHandle || int(m->inputHandles.size()) >= Mixer::MaxInputs)
        return fail(Error::Illegal);
    s->mixerHandle = mixer;
    m->inputHandles.push_back(source);
    Command c;
    c.op = Op::AddInput;
    c.ch = m;
    c.other = s;
    c.flags = inputFlags;
    return post(m->runtime, c);
}

bool AudioEngine::setMatrix(Handle source, const std::vector<float>& matrix) {
    Source* s = findSource(source);
    if (!s) return false;
    Mixer* m = s->mixerHandle ? findMixer(s->mixerHandle) : nullptr;
    if (!m) return fail(Error::Illegal);
    // One value for each pair of mixer and source channel: a mono source in a stereo mixer needs
    // 2, a stereo source in a six-channel mixer 12. The values are copied into a block of their
    // own, so the mixing thread does not depend on the caller's vector.
    if (int(matrix.size()) != m->channels * s->channels) return fail(Error::Illegal);
    auto* data = new MatrixData;
    std::copy(matrix.begin(), matrix.end(), data->m.begin());
    Command c;
    c.op = Op::SetMatrix;
    c.ch = s;
    c.object = data;
    return post(m->runtime, c);
}

bool AudioEngine::update(Handle mixer) {
    Mixer* m = findMixer(mixer);
    if (!m) return false;
    // Fills on the calling thread, under the lock the worker uses, so that the two do not fill the
    // same source at once.
    std::lock_guard lock(pumpMutex_);
    for (Handle h : m->inputHandles)
        if (Source* s = findSource(h)) s->fill();
    error_ = Error::Ok;
    return true;
}

// ---- Events ----

SyncHandle AudioEngine::setSync(Handle h, SyncType type, int64_t param, SyncProc proc, void* user,
                                unsigned flags, SyncProc mixProc) {
    Channel* ch = find(h);
    if (!ch) return 0;
    // A position can only be watched on a source; a mixer or a negative frame is refused.
    if (type == SyncType::Position && (ch->isMixer || param < 0)) return fail(Error::Illegal), 0;
    if (type == SyncType::Slide) param = -1; // every attribute
    Command c;
    c.op = Op::AddSync;
    c.ch = ch;
    c.sync = SyncEntry{nextId_++, type, param, proc, mixProc, user, flags};
    // The record is made only after the command was accepted, so a refused sync leaves nothing
    // behind in syncs_.
    if (!post(runtimeOf(ch), c)) return 0;
    syncs_[c.sync.id] = {h, type};
    return c.sync.id;
}

bool AudioEngine::removeSync(Handle h, SyncHandle sync) {
    Channel* ch = find(h);
    if (!ch) return false;
    auto it = syncs_.find(sync);
    // An id is valid only together with the channel it is recorded for; with another handle it is
    // refused even though the sync exists.
    if (it == syncs_.end() || it->second.channel != h) return fail(Error::Handle);
    syncs_.erase(it);
    Command c;
    c.op = Op::RemoveSync;
    c.ch = ch;
    c.sync.id = sync;
    return post(runtimeOf(ch), c);
}

// Moves the records of Slide syncs to the other source, so that removeSync() now expects that
// handle and freeing the old source no longer drops them. Other types stay where they are. No
// command is sent.
void AudioEngine::followerTookOver(Handle from, Handle to) {
    if (!findSource(from) || !findSource(to)) return;
    for (auto& [id, record] : syncs_)
        if (record.channel == from && record.type == SyncType::Slide) record.channel = to;
}

void AudioEngine::setEventWakeup(void (*wake)(void*), void* user) {
    // The function is cleared while the user pointer changes and stored last with release, so that
    // a thread that loads it with acquire also sees the pointer that belongs to it.
    events_->wake.store(nullptr);
    events_->wakeUser.store(user);
    events_->wake.store(wake, std::memory_order_release);
}

// Returns how many sync callbacks ran; the engine's own events are handled but not counted. The
// loop goes on until the queue is empty, so an event queued meanwhile, even by a callback, is
// delivered in the same call.
int AudioEngine::deliverEvents() {
    int n = 0;
    for (EngineEvent e; events_->q.pop(e);) {
        if (e.kind == EngineEvent::MixerEnded) {
            mixerEnded(e.channel);
            continue;
        }
        if (e.kind == EngineEvent::DeviceLost) {
            deviceWentAway(int(e.data));
            continue;
        }
        if (e.kind == EngineEvent::DeviceScheduling) {
            if (deviceScheduling_ && deviceObject(int(e.data))) deviceScheduling_(int(e.data));
            continue;
        }
        if (e.kind == EngineEvent::DeviceXrun) {
            // The total is read at delivery, not when the period was missed: two events waiting
            // together can both report 2.
            if (AudioDevice* d = deviceObject(int(e.data)); d && deviceXrun_)
                deviceXrun_(int(e.data), d->xruns());
            continue;
        }
        SyncContext ctx;
        ctx.sync = e.sync;
        ctx.channel = e.channel;
        ctx.data = e.data;
        ctx.user = e.user;
        e.proc(ctx);
        ++n;
    }
    reap();
    return n;
}

// A lost output renders no more (see AudioDevice): what was queued for it is
// carried out here, and later commands at once, so that the cue list goes on
// (stop, free, reload) without filling the queue.
void AudioEngine::deviceWentAway(int device) {
    DeviceRuntime* rt = currentRuntime(runtimes_, device);
    // The gone flag makes the takeover happen once, however many Lost events arrive.
    if (rt && !rt->gone && rt->device->lost()) {
        rt->gone = true;
        // A period the card had begun as it went is let finish first: from
        // here on its mixers are the main thread's.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The wait has a limit so that a render that hangs cannot hold the main thread for good.
        while (rt->rendering.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // What was queued is applied before this returns, so it comes ahead of later commands,
        // which post() now applies directly.
        for (Command c; rt->commands.pop(c);)
            applyCommand(c, rt);
    }
    if (rt && deviceLost_) deviceLost_(device, rt->device->lostReason());
}

void AudioEngine::mixerEnded(Handle mixer) {
    const uint32_t i = mixer & SlotMask;
    // The mixer may have been freed since the event was queued, which is no error: the slot is
    // checked by hand so that error_ stays as it was.
    if (i >= slots_.size() || !slots_[i] || slots_[i]->handle != mixer) return;
    auto* m = static_cast<Mixer*>(slots_[i]);
    if (m->flags & MixerAutoFree) freeChannel(mixer);
}

// Frees memory on the caller's thread instead of a mixing thread. Apart from free(), it runs only
// when a channel is added or events are delivered, so deliverEvents() has to be called regularly
// to keep the queue short.
void AudioEngine::reap() {
    for (auto& rt : runtimes_)
        if (rt)
            for (Retired* r; rt->retired.pop(r);)
                delete r;
}

// ---- Transport ----

bool AudioEngine::play(Handle mixer, bool restart) {
    Mixer* m = findMixer(mixer);
    if (!m) return false;
    // Cleared before the command is posted, so that startStamp() cannot return the previous start
    // and the clearing cannot wipe out the new one.
    if (restart) m->startFrame.store(-1);
    // Set at once, so that isActive() says Playing before the card has taken the command.
    m->pubActive.store(int(Active::Playing));
    Command c;
    c.op = Op::Play;
    c.ch = m;
    c.i = restart;
    return post(m->runtime, c);
}

bool AudioEngine::cardClock(Handle mixer, CardClock* out) const {
    Mixer* m = findMixer(mixer);
    if (!m || !m->runtime || !m->runtime->device) return fail(Error::Handle);
    // The count and the time are read one right after the other, so that the pair tells how many
    // frames had gone out at about that moment.
    out->frames = m->runtime->framesOut.load(std::memory_order_acquire);
    out->ns = steadyNs();
    out->period = m->runtime->device->periodFrames();
    out->rate = m->runtime->device->rate();
    return true;
}

bool AudioEngine::startStamp(Handle mixer, StartStamp* out) const {
    Mixer* m = findMixer(mixer);
    if (!m) return fail(Error::Handle);
    const int64_t frame = m->startFrame.load(std::memory_order_acquire);
    // Not started yet: false is returned while error_ stays Ok, which tells this case from a bad
    // handle.
    if (frame < 0) return false;
    out->frame = frame;
    out->ns = m->startNs.load();
    return true;
}

bool AudioEngine::pause(Handle mixer) {
    Mixer* m = findMixer(mixer);
    if (!m) return false;
    // Only a stopped mixer is refused; pausing one that is already paused is allowed.
    if (m->pubActive.load() == int(Active::Stopped)) return fail(Error::Illegal);
    m->pubActive.store(int(Active::Paused));
    Command c;
    c.op = Op::Pause;
    c.ch = m;
    return post(m->runtime, c);
}

bool AudioEngine::stopChannel(Handle mixer) {
    Mixer* m = findMixer(mixer);
    if (!m) return false;
    m->pubActive.store(int(Active::Stopped));
    Command c;
    c.op = Op::Stop;
    c.ch = m;
    return post(m->runtime, c);
}

Active AudioEngine::isActive(Handle h) const {
    Channel* ch = find(h);
    // An unknown handle reads as Stopped too; error_ tells the two apart.
    return ch ? Active(ch->pubActive.load()) : Active::Stopped;
}

// ---- Positions ----

bool AudioEngine::setPosition(Handle source, int64_t frame) {
    Source* s = findSource(source);
    if (!s) return false;
    if (frame < 0 || frame > s->mainLength) return fail(Error::Illegal);
    // The head decoded for this frame still serves, so the command goes without a new cache and
    // nothing is decoded. Rewinding to the place last set takes this path; any other frame decodes
    // up to a second on the calling thread.
    if (s->cacheStart == frame) {
        s->pubPos.store(frame);
        Command c;
        c.op = Op::SetPosition;
        c.ch = s;
        c.i = frame;
        return post(runtimeOf(s), c);
    }
    return buildHeadCache(s, frame);
}

int64_t AudioEngine::position(Handle h) const {
    Channel* ch = find(h);
    return ch ? ch->pubPos.load() : -1;
}

int64_t AudioEngine::length(Handle h) const {
    Source* s = findSource(h);
    return s ? s->mainLength : -1;
}

int64_t AudioEngine::framesToBytes(Handle h, int64_t frames) const {
    ChannelInfo i;
    return info(h, &i) ? frames * i.channels * int64_t(sizeof(float)) : -1;
}

int64_t AudioEngine::bytesToFrames(Handle h, int64_t bytes) const {
    ChannelInfo i;
    // Rounds down to whole frames: in stereo a frame is 8 bytes, so 807 bytes are 100 frames.
    return info(h, &i) ? bytes / (i.channels * int64_t(sizeof(float))) : -1;
}

bool AudioEngine::info(Handle h, ChannelInfo* info) const {
    Channel* ch = find(h);
    if (!ch) return false;
    *info = ChannelInfo{};
    // The rate is the engine's, not the file's, since the decoders are opened at mixRate_.
    info->freq = mixRate_;
    info->isMixer = ch->isMixer;
    if (ch->isMixer) {
        info->channels = static_cast<Mixer*>(ch)->channels;
    } else {
        auto* s = static_cast<Source*>(ch);
        info->channels = s->channels;
        info->originalBits = s->originalBits;
        info->cdTrack = s->cdTrack;
    }
    return true;
}

bool AudioEngine::level(Handle h, Levels* levels) const {
    Channel* ch = find(h);
    if (!ch) return false;
    // Both levels travel in one atomic word, so a reader cannot get one old and one new:
    // 0x00020001 gives 1 and 2. The word may still hold the last sound after a stop or pause,
    // hence the zeros below.
    const uint32_t v = ch->meter.published.load(std::memory_order_relaxed);
    const Active a = Active(ch->pubActive.load());
    if (a == Active::Stopped || a == Active::Paused)
        *levels = {};
    else
        *levels = {int(v & 0xFFFF), int(v >> 16)};
    return true;
}

// ---- Freeing ----

void AudioEngine::release(Channel* ch) {
    // Takes the channel out of the main thread's records only; the object itself is left to the
    // Release command. The slot can be reused at once, and the raised generation keeps old handles
    // from reaching its new owner.
    slots_[ch->handle & SlotMask] = nullptr;
    for (auto it = syncs_.begin(); it != syncs_.end();)
        it = it->second.channel == ch->handle ? syncs_.erase(it) : std::next(it);
    for (auto it = dsps_.begin(); it != dsps_.end();)
        it = it->second.channel == ch->handle ? dsps_.erase(it) : std::next(it);
    for (auto it = fx_.begin(); it != fx_.end();)
        it = it->second->source == ch->handle ? fx_.erase(it) : std::next(it);
}

bool AudioEngine::freeChannel(Handle h) {
    Channel* ch = find(h);
    if (!ch) return false;
    if (ch->isMixer) {
        // The loop runs over a copy, as each nested call erases its entry from inputHandles. The
        // sources go while the mixer still has its slot: runtimeOf() finds the card through it,
        // and without it their Release would be applied here while the card may be mixing them.
        auto* m = static_cast<Mixer*>(ch);
        // The sources go with the mixer.
        for (Handle in : std::vector<Handle>(m->inputHandles))
            freeChannel(in);
        DeviceRuntime* rt = m->runtime;
        release(m);
        Command c;
        c.op = Op::Release;
        c.ch = m;
        return post(rt, c);
    }
    auto* s = static_cast<Source*>(ch);
    {
        // Getting the lock means no decoding pass is running, and once off the list the source is
        // not filled again.
        std::lock_guard lock(pumpMutex_);
        pumpList_.erase(std::remove(pumpList_.begin(), pumpList_.end(), s), pumpList_.end());
    }
    DeviceRuntime* rt = runtimeOf(s);
    if (Mixer* m = s->mixerHandle ? findMixer(s->mixerHandle) : nullptr)
        m->inputHandles.erase(std::remove(m->inputHandles.begin(), m->inputHandles.end(), h),
                              m->inputHandles.end());
    release(s);
    Command c;
    c.op = Op::Release;
    c.ch = s;
    error_ = Error::Ok;
    return post(rt, c);
}

// Returns true at once when no card is open. A card seen inside render at pass 7 is let go when
// passes reads 8 or the render has ended. With a limit of 0 the cards are checked once.
bool AudioEngine::waitForMixThreads(int limitMs) const {
    // A card passes once it has started a later period (it took the
    // commands first) or is seen outside render (its next render takes them
    // before it mixes).
    std::vector<std::pair<const DeviceRuntime*, uint64_t>> waiting;
    for (const auto& rt : runtimes_)
        if (rt && !rt->gone) waiting.emplace_back(rt.get(), rt->passes.load());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        std::erase_if(waiting, [](const auto& w) {
            return !w.first->rendering.load() || w.first->passes.load() != w.second;
        });
        if (waiting.empty()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The order matters: the worker is joined first because it fills sources, then the devices are
// closed, which returns only when no render is running. After that the queues and channels belong
// to this thread. The engine can be used again with init().
void AudioEngine::free() {
    workerStop_ = true;
    if (worker_.joinable()) worker_.join();
    for (auto& rt : runtimes_)
        if (rt) rt->device->close();
    // No mix thread runs now: carry out what is queued, then delete the rest.
    for (auto& rt : runtimes_)
        if (rt)
            for (Command c; rt->commands.pop(c);)
                applyCommand(c, rt.get());
    reap();
    // Events not yet delivered are dropped without calling anyone, so none is left to reach a card
    // opened later under the same number.
    for (EngineEvent e; events_->q.pop(e);) {
    }
    {
        std::lock_guard lock(pumpMutex_);
        pumpList_.clear();
    }
    // Channels already released have left their slots, so this deletes only those still in use.
    for (Channel*& ch : slots_) {
        delete ch;
        ch = nullptr;
    }
    fx_.clear();
    syncs_.clear();
    dsps_.clear();
    runtimes_.clear();
    current_ = 0;
}

} // namespace audio

int64_t audio::steadyNs() {
    using namespace std::chrono;
    // The clock's zero point is arbitrary, so only differences between two values mean anything;
    // setting the system time does not move it.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
