// SPDX-License-Identifier: GPL-3.0-or-later
// Everything here runs on a device's mix thread (or, for a channel that is
// not attached to a mixer yet, on the main thread): no allocation, no locks,
// no logging.
#include "tavrel/audio/engineinternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace audio {

// Mixes the sound of an output device period by period. DeviceRuntime::render applies queued
// commands, then lets the playing mixers add to the buffer; a Mixer works in chunks and has each
// Source fill a scratch buffer through readData and its effects before adding it with level and
// pan. Sources take frames from a head cache or from blocks that arrive through the filled queue
// and go back through empty. Syncs fire in the middle of this and may seek or stop their source.
// Other threads learn of the state through atomics and the event queue.
void PeakMeter::add(const float* s, int n, int channels) {
    for (int i = 0; i < n; ++i, s += channels) {
        for (int c = 0; c < channels; ++c) {
            const float a = std::abs(s[c]);
            float& side = (c & 1) ? right : left;
            if (a > side) side = a;
        }
    }
    if (channels == 1) right = left;
    frames += n;
    if (frames >= PublishFrames) {
        // Both peaks go into one word so that a reader gets a matching pair. Clipped at 1, a peak
        // of 0.5 becomes 16384 and full level 32768, which still fits in 16 bits.
        const auto q = [](float v) { return uint32_t(std::min(v, 1.0f) * 32768.0f + 0.5f); };
        published.store(q(left) | (q(right) << 16), std::memory_order_relaxed);
        left = right = 0;
        frames = 0;
    }
}

bool Channel::addSync(const SyncEntry& e) {
    if (syncCount >= int(syncs.size())) return false;
    syncs[size_t(syncCount++)] = e;
    return true;
}

void Channel::removeSync(SyncHandle id) {
    for (int i = 0; i < syncCount; ++i) {
        if (syncs[size_t(i)].id != id) continue;
        for (int j = i + 1; j < syncCount; ++j)
            syncs[size_t(j - 1)] = syncs[size_t(j)];
        --syncCount;
        return;
    }
}

// For a slide, data 0 is the volume and 1 the pan, and a negative param takes either. mixProc runs
// here at once, while proc is handed on as an event.
void Channel::fire(SyncType type, uint64_t data, int64_t param, Source* src) {
    for (int i = 0; i < syncCount;) {
        // Works on a copy, and a one-time sync is removed, or i moved on, before the callback, so
        // the list entry is no longer needed while it runs.
        const SyncEntry e = syncs[size_t(i)];
        if (e.type != type || (type == SyncType::Position && e.param != param) ||
            (type == SyncType::Slide && e.param >= 0 && uint64_t(e.param) != data)) {
            ++i;
            continue;
        }
        if (e.flags & SyncOnce)
            removeSync(e.id);
        else
            ++i;
        if (e.mixProc) {
            SyncContext ctx;
            ctx.sync = e.id;
            ctx.channel = handle;
            ctx.data = data;
            ctx.user = e.user;
            ctx.source_ = src;
            e.mixProc(ctx);
        }
        if (e.proc) {
            EngineEvent ev;
            ev.proc = e.proc;
            ev.user = e.user;
            ev.sync = e.id;
            ev.channel = handle;
            ev.data = data;
            eventQueueOf(engine).push(ev);
        }
    }
}

void Channel::publishAttributes() {
    pubVol.store(vol.value, std::memory_order_relaxed);
    pubPan.store(pan.value, std::memory_order_relaxed);
    pubSlideVol.store(vol.sliding(), std::memory_order_relaxed);
    pubSlidePan.store(pan.sliding(), std::memory_order_relaxed);
}

bool SyncContext::seek(int64_t frame) {
    if (!source_ || frame < 0 || frame > source_->length) return false;
    source_->seekNow(frame);
    return true;
}

bool SyncContext::stop() {
    if (!source_) return false;
    source_->stopNow();
    return true;
}

// ---- Source ----

void Source::seekNow(int64_t frame) {
    // Blocks carry a generation number: those decoded for the place before the seek no longer
    // match it, and readData drops them.
    ++gen;
    pos = std::clamp<int64_t>(frame, 0, length);
    ended = false;
    followed = false;
    tailLeft = 0;
    if (cur) {
        empty.push(cur);
        cur = nullptr;
    }
    for (Block* b; filled.pop(b);)
        empty.push(b);
    int64_t from = pos;
    // Cached frames need no decoding: with 48000 frames cached from 0, a seek to 1000 asks for
    // blocks from 48000 on.
    if (cache && pos >= cache->start && pos < cache->start + cache->frames)
        from = cache->start + cache->frames;
    wantFrom.store(from, std::memory_order_relaxed);
    // Stored after wantFrom with release, so a thread that reads the new generation with acquire
    // also sees its start frame.
    wantGen.store(gen, std::memory_order_release);
    pubPos.store(pos, std::memory_order_relaxed);
    pubActive.store(int(Active::Playing), std::memory_order_relaxed);
}

// Copies volume and pan in mid-slide, then freezes the old source at its present values, so that
// the slide goes on in one place. A slide sync that finds no room in the new list stays with the
// old source.
void Source::takeOver(Source& from) {
    following = false;
    vol = from.vol;
    pan = from.pan;
    stopAtVolumeEnd = from.stopAtVolumeEnd;
    from.stopAtVolumeEnd = false;
    from.vol.set(from.vol.value);
    from.pan.set(from.pan.value);
    from.tailLeft = 0;
    // The events waiting for the slides go with them.
    for (int i = 0; i < from.syncCount;) {
        const SyncEntry e = from.syncs[size_t(i)];
        if (e.type == SyncType::Slide && addSync(e))
            from.removeSync(e.id);
        else
            ++i;
    }
    from.handedTo = this;
    publishAttributes();
    from.publishAttributes();
}

void Source::setCache(HeadCache* c, int64_t frame) {
    HeadCache* old = cache;
    cache = c;
    // With a device running, the old cache goes to the retired queue, because the mix thread must
    // not free memory. The seek afterwards fits the wanted decoding start to the new cache.
    if (old) {
        if (mixer && mixer->runtime)
            mixer->runtime->retire(old);
        else
            delete old;
    }
    seekNow(frame);
}

void Source::stopNow() {
    ended = true;
    tailLeft = 0;
    pubActive.store(int(Active::Stopped), std::memory_order_relaxed);
}

int Source::readData(float* out, int frames) {
    int got = 0;
    while (got < frames) {
        const int64_t p = pos + got;
        float* o = out + size_t(got) * channels;
        if (cache && p >= cache->start && p < cache->start + cache->frames) {
            const int k = int(std::min<int64_t>(frames - got, cache->start + cache->frames - p));
            std::memcpy(o, cache->data.data() + size_t(p - cache->start) * channels,
                        sizeof(float) * size_t(k) * channels);
            got += k;
            continue;
        }
        if (!cur) {
            if (!filled.pop(cur)) break;
            curOffset = 0;
        }
        // A block of this generation that contains p is entered in the middle; otherwise the block
        // goes back to empty and the next one is tried.
        if (cur->gen != gen || cur->start + curOffset != p) {
            if (cur->gen == gen && p >= cur->start && p < cur->start + cur->frames) {
                curOffset = int(p - cur->start);
            } else {
                empty.push(cur);
                cur = nullptr;
                continue;
            }
        }
        const int k = std::min(frames - got, cur->frames - curOffset);
        std::memcpy(o, cur->data + size_t(curOffset) * channels,
                    sizeof(float) * size_t(k) * channels);
        curOffset += k;
        got += k;
        if (curOffset >= cur->frames) {
            empty.push(cur);
            cur = nullptr;
        }
    }
    return got;
}

int64_t Source::effectTail() const {
    int64_t t = 0;
    for (int i = 0; i < fxCount; ++i)
        if (fx[size_t(i)]->reverb) t = std::max(t, fx[size_t(i)]->reverb->tailFrames());
    return t;
}

// Works in place: effects in list order, then the DSP callbacks, then the meter, which therefore
// shows the level before the volume and pan that mixInput applies.
void Source::runEffects(float* out, int frames) {
    for (int i = 0; i < fxCount; ++i) {
        FxUnit* u = fx[size_t(i)];
        if (u->reverb)
            u->reverb->process(out, frames, channels);
        else
            u->eq.process(out, frames, channels);
    }
    for (int i = 0; i < dspCount; ++i) {
        const DspEntry& d = dsps[size_t(i)];
        d.proc(d.id, handle, out, frames, channels, d.user);
    }
    meter.add(out, frames, channels);
}

// Returns true while the source has not ended or its effects still ring. endedAt is the frame
// within this call at which the end fell, -1 when it did not, and stalled tells that blocks ran
// out; the mixer reads both afterwards.
bool Source::render(float* out, int frames) {
    int done = 0;
    stalled = false;
    endedAt = -1;
    while (done < frames) {
        float* o = out + size_t(done) * channels;
        const int want = frames - done;
        if (ended) {
            // The silence still passes through the effects below, so a reverb rings out while
            // tailLeft counts down: an end at frame 200 of 512 with a tail of 1000 leaves 688.
            std::memset(o, 0, sizeof(float) * size_t(want) * channels);
            tailLeft = std::max<int64_t>(0, tailLeft - want);
            break;
        }
        int64_t boundary = length;
        bool atSync = false;
        for (int i = 0; i < syncCount; ++i) {
            const SyncEntry& e = syncs[size_t(i)];
            // Looks for the nearest position sync ahead so that reading stops exactly on it: at
            // 1000, with 512 frames wanted and a sync at 1200, 200 frames are read, the sync fires
            // and 312 follow. The strict comparison keeps it from firing again on the spot.
            if (e.type == SyncType::Position && e.param > pos && e.param <= boundary) {
                atSync = true;
                boundary = e.param;
            }
        }
        const int n = int(std::min<int64_t>(want, boundary - pos));
        if (n > 0) {
            const int got = readData(o, n);
            pos += got;
            done += got;
            if (got < n) {
                const int64_t end = endAt.load(std::memory_order_acquire);
                if (endGen.load(std::memory_order_acquire) == gen && end == pos) {
                    length = pos; // the decoder ended early: the end is here
                    continue;
                }
                std::memset(out + size_t(done) * channels, 0,
                            sizeof(float) * size_t(frames - done) * channels);
                // pos stays where the data ran out, so a later call goes on from there and no
                // frame of the file is skipped.
                stalled = true;
                break;
            }
        }
        if (atSync && pos == boundary) fire(SyncType::Position, uint64_t(pos), pos, this);
        // Tested after the sync because its callback may have sought or stopped the source: a
        // position sync at the very end can jump back before the source counts as ended.
        if (!ended && pos >= length) {
            ended = true;
            endedAt = done;
            tailLeft = effectTail();
            // A fade-out that ends with the file ends the sound: no follower.
            const bool fadesOut = stopAtVolumeEnd && vol.framesLeft() <= done;
            followed = mixer && mixer->hasFollower(this) && !fadesOut;
            pubActive.store(int(Active::Stopped), std::memory_order_relaxed);
            // Fired after ended is set: a callback that seeks clears it again, and the loop fills
            // the rest of the buffer from the new place.
            fire(SyncType::End, followed ? 1 : 0, 0, this);
        }
    }
    pubPos.store(pos, std::memory_order_relaxed);
    if (!ended) pubActive.store(int(stalled ? Active::Stalled : Active::Playing));
    runEffects(out, frames);
    return !ended || tailLeft > 0;
}

// ---- Mixer ----

Mixer::Mixer(int ch, unsigned f) : channels(ch), flags(f) {
    isMixer = true;
    in.resize(size_t(Chunk) * MaxChannels);
    out.resize(size_t(Chunk) * MaxChannels);
}

void Mixer::removeInput(Source* s) {
    for (int i = 0; i < inputCount; ++i) {
        if (inputs[size_t(i)] != s) continue;
        // The order of the inputs is kept because mixChunk hands an ended source over to a
        // follower further down the list.
        for (int j = i + 1; j < inputCount; ++j)
            inputs[size_t(j - 1)] = inputs[size_t(j)];
        inputs[size_t(--inputCount)] = nullptr;
        s->mixer = nullptr;
        return;
    }
}

namespace {
// The logarithmic curve spans 100 dB: 1 gives 1, 0.8 gives 0.1 and 0.6 gives 0.01. Zero is caught
// first, since the formula would leave 0.00001 there.
inline float curveGain(float v, bool log) {
    if (v <= 0.0f) return 0.0f;
    return log ? std::pow(10.0f, (v - 1.0f) * 5.0f) : v;
}
} // namespace

bool Mixer::hasFollower(const Source* s) const {
    for (int i = 0; i < inputCount; ++i)
        if (inputs[size_t(i)] != s && inputs[size_t(i)]->following) return true;
    return false;
}

bool Mixer::mixInput(Source* s, int from, int n, bool logCurve) {
    const int M = channels;
    const int S = s->channels;
    const bool volSliding = s->vol.sliding(), panSliding = s->pan.sliding();
    const bool wasSilent = s->ended && s->tailLeft <= 0;
    const bool alive = s->render(in.data(), n - from);
    // A source that was silent before this call has nothing to add; with a slide under way it goes
    // on, so that the slide advances and its sync fires.
    if (wasSilent && !volSliding && !panSliding) return alive;
    // A source that a follower takes over sounds up to its end and no further.
    const int count = s->followed && s->endedAt >= 0 ? s->endedAt : n - from;
    float m[MaxChannels * MaxChannels];
    // m has a row for each output and a column for each source channel. Without InputMatrix a
    // channel goes to the output of the same number: a source of 2 channels in a mixer of 4
    // reaches outputs 0 and 1.
    if (s->inputFlags & InputMatrix) {
        std::copy(s->matrix.begin(), s->matrix.begin() + M * S, m);
    } else {
        std::fill(m, m + M * S, 0.0f);
        for (int o = 0; o < std::min(M, S); ++o)
            m[o * S + o] = 1.0f;
    }
    const float* src = in.data();
    float* o = out.data() + size_t(from) * M;
    if (!volSliding && !panSliding) {
        const float g = curveGain(s->vol.value, logCurve), p = s->pan.value;
        // Pan lowers the side it moves away from: 0.25 gives left 0.75 and right 1. Even outputs
        // count as left, odd ones as right.
        const float gl = g * (p > 0 ? 1 - p : 1), gr = g * (p < 0 ? 1 + p : 1);
        for (int r = 0; r < M; ++r)
            for (int c = 0; c < S; ++c)
                m[r * S + c] *= (r & 1) ? gr : gl;
        for (int t = 0; t < count; ++t, src += S, o += M)
            for (int r = 0; r < M; ++r) {
                float acc = 0;
                for (int c = 0; c < S; ++c)
                    acc += m[r * S + c] * src[c];
                o[r] += acc;
            }
    } else {
        // The slides advance by count frames, not by the whole chunk, so a follower that takes
        // them over goes on from the very frame of the hand-over.
        for (int t = 0; t < count; ++t, src += S, o += M) {
            const float g = curveGain(s->vol.next(), logCurve), p = s->pan.next();
            const float gl = g * (p > 0 ? 1 - p : 1), gr = g * (p < 0 ? 1 + p : 1);
            for (int r = 0; r < M; ++r) {
                float acc = 0;
                for (int c = 0; c < S; ++c)
                    acc += m[r * S + c] * src[c];
                o[r] += acc * ((r & 1) ? gr : gl);
            }
        }
        if (volSliding && !s->vol.sliding()) {
            if (s->stopAtVolumeEnd) {
                s->stopAtVolumeEnd = false;
                s->stopNow();
                s->tailLeft = 0;
            }
            s->fire(SyncType::Slide, 0, 0, s);
        }
        if (panSliding && !s->pan.sliding()) s->fire(SyncType::Slide, 1, 0, s);
    }
    s->publishAttributes();
    return alive;
}

void Mixer::mixChunk(float* dev, int n, int devChannels, bool logCurve) {
    const int M = channels;
    std::fill(out.begin(), out.begin() + size_t(n) * M, 0.0f);
    bool anyAlive = false, anyStalled = false;
    Source* ended = nullptr; // played to its end in this chunk, a follower waiting
    for (int k = 0; k < inputCount; ++k) {
        Source* s = inputs[size_t(k)];
        int from = 0;
        if (s->following) {
            if (!ended) continue; // silent, and not what keeps the mixer alive
            // The follower starts inside the chunk, where the other source ended: an end at 300 of
            // 512 leaves it 212 frames to render.
            from = ended->endedAt;
            s->takeOver(*ended);
            ended = nullptr;
        }
        anyAlive |= mixInput(s, from, n, logCurve);
        anyStalled |= s->stalled;
        if (s->followed && s->endedAt >= 0 && from == 0) ended = s;
    }
    // The mixer's own level.
    const bool volSliding = vol.sliding();
    if (volSliding || vol.value != 1.0f || logCurve) {
        float* o = out.data();
        for (int t = 0; t < n; ++t, o += M) {
            const float g = curveGain(volSliding ? vol.next() : vol.value, logCurve);
            for (int r = 0; r < M; ++r)
                o[r] *= g;
        }
    }
    if (rampIn > 0) { // resumed: in from silence
        float* o = out.data();
        for (int t = 0; t < n && rampIn > 0; ++t, o += M, --rampIn) {
            // With rampFrames at 240 the gains run 0, 1/240 and so on up to 239/240; rampIn
            // carries the remainder into the next chunk.
            const float g = float(rampFrames - rampIn) / float(rampFrames);
            for (int r = 0; r < M; ++r)
                o[r] *= g;
        }
    }
    const int shared = std::min(M, devChannels);
    for (int t = 0; t < n; ++t)
        for (int r = 0; r < shared; ++r)
            dev[size_t(t) * devChannels + r] += out[size_t(t) * M + r];
    // Keeps the last frame, from which addTail starts a fade when the sound is cut.
    if (n > 0)
        for (int r = 0; r < shared; ++r)
            last[size_t(r)] = out[size_t(n - 1) * M + r];
    meter.add(out.data(), n, M);
    mixed += n;
    pubPos.store(mixed, std::memory_order_relaxed);
    if (volSliding && !vol.sliding()) {
        publishAttributes();
        if (stopAtVolumeEnd) {
            stopAtVolumeEnd = false;
            state = State::Stopped;
        }
        fire(SyncType::Slide, 0, 0, nullptr);
    }
    // With MixerEnd set, a chunk without a living input stops the mixer. That includes a mixer
    // with no inputs, and a follower still waiting does not count as living.
    if (state == State::Playing && (flags & MixerEnd) && !anyAlive) state = State::Stopped;
    if (state == State::Stopped) {
        pubActive.store(int(Active::Stopped), std::memory_order_relaxed);
        fire(SyncType::End, 0, 0, nullptr);
        EngineEvent ev;
        ev.kind = EngineEvent::MixerEnded;
        ev.channel = handle;
        eventQueueOf(engine).push(ev);
    } else {
        pubActive.store(int(anyStalled ? Active::Stalled : Active::Playing),
                        std::memory_order_relaxed);
    }
    if (anyStalled && runtime) runtime->stalledChunks.fetch_add(1, std::memory_order_relaxed);
}

bool Mixer::mix(float* dev, int frames, int devChannels, bool logCurve) {
    for (int done = 0; done < frames && state == State::Playing;) {
        const int n = std::min(Chunk, frames - done);
        mixChunk(dev + size_t(done) * devChannels, n, devChannels, logCurve);
        done += n;
    }
    return state != State::Stopped;
}

// ---- Device ----

DeviceRuntime::DeviceRuntime(AudioEngine* e, std::unique_ptr<AudioDevice> d)
    : engine(e), device(std::move(d)) {}

void DeviceRuntime::retire(Retired* r) {
    if (r && !retired.push(r)) {
        // The main thread has not collected for a long time; keep the object
        // alive rather than free it here.
    }
}

// listed keeps a mixer from being entered twice. When the list is full the mixer is left out and
// listed stays false.
void DeviceRuntime::list(Mixer* m) {
    if (m->listed || playingCount >= int(playing.size())) return;
    playing[size_t(playingCount++)] = m;
    m->listed = true;
}

void DeviceRuntime::addTail(const Mixer& m) {
    if (tailCount >= int(tails.size())) return; // more cuts at once than a show makes
    DeclickTail& t = tails[size_t(tailCount++)];
    t.from = m.last;
    t.channels = std::min(m.channels, MaxChannels);
    t.left = declickFrames;
}

void DeviceRuntime::mixTails(float* out, int frames, int D) {
    for (int i = 0; i < tailCount;) {
        DeclickTail& tail = tails[size_t(i)];
        const int C = std::min(tail.channels, D);
        for (int t = 0; t < frames && tail.left > 0; ++t, --tail.left) {
            // Starts just under 1, because the held frame itself has already sounded, and ends
            // just above 0: with declickFrames at 240 it runs from 240/241 to 1/241.
            const float g = float(tail.left) / float(declickFrames + 1);
            for (int r = 0; r < C; ++r)
                out[size_t(t) * D + r] += tail.from[size_t(r)] * g;
        }
        if (tail.left == 0)
            tails[size_t(i)] = tails[size_t(--tailCount)];
        else
            ++i;
    }
}

void DeviceRuntime::unlist(Mixer* m) {
    if (!m->listed) return;
    for (int i = 0; i < playingCount; ++i) {
        if (playing[size_t(i)] != m) continue;
        playing[size_t(i)] = playing[size_t(--playingCount)];
        break;
    }
    m->listed = false;
}

// D is the device's own channel count: it is fixed before its first render,
// while `channels` is set for the main thread only once open() has returned.
void DeviceRuntime::render(float* out, int frames) {
    // Set before gone is read, both sequentially consistent: a thread that sets gone and then
    // finds rendering false knows that a later call will see gone and leave the mixers alone. The
    // guard below clears the flag on each way out.
    rendering.store(true);
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done{rendering};
    const int D = std::clamp(device->channels(), 1, MaxChannels);
    if (gone.load()) { // the main thread has taken the card's mixers over
        std::fill(out, out + size_t(frames) * D, 0.0f);
        return;
    }
    _mm_setcsr(_mm_getcsr() | 0x8040); // flush denormals to zero
    periodFirstFrame = framesOut.load(std::memory_order_relaxed);
    periodStartNs.store(steadyNs(), std::memory_order_relaxed);
    framesOut.store(periodFirstFrame + frames, std::memory_order_release);
    declickFrames = std::max(1, device->rate() * DeclickMs / 1000);
    // Commands take effect at the start of a period, before the mixing. They are applied with the
    // output switched off too, since that test comes later; the mixers then stand still.
    for (Command c; commands.pop(c);)
        applyCommand(c, this);
    passes.fetch_add(1);
    if (device->pullsByHand()) pumpDecoders(engine);
    std::fill(out, out + size_t(frames) * D, 0.0f);
    if (!outputOn.load(std::memory_order_relaxed)) return;
    const bool logCurve = logCurveOf(engine);
    // A mixer that is neither playing nor stopped keeps its place without being mixed. The last
    // entry fills the place of a stopped one, so i stays to look at it next.
    for (int i = 0; i < playingCount;) {
        Mixer* m = playing[size_t(i)];
        if (m->state == Mixer::State::Playing) m->mix(out, frames, D, logCurve);
        if (m->state == Mixer::State::Stopped) {
            m->listed = false;
            playing[size_t(i)] = playing[size_t(--playingCount)];
        } else {
            ++i;
        }
    }
    // Added before the device volume, so the fading tails are scaled just as the mixers' sound is.
    mixTails(out, frames, D);
    const float v = volume.load(std::memory_order_relaxed);
    if (v != 1.0f)
        for (int i = 0; i < frames * D; ++i)
            out[i] *= v;
}

} // namespace audio
