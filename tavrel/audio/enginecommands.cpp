// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding side of a source and the commands the mixing thread carries
// out at the start of each period.
#include "tavrel/audio/engineinternal.h"

#include <algorithm>
#include <cstring>

namespace audio {

// ---- Source, decoding side ----

Source::Source(std::unique_ptr<Decoder> d, bool cd) : decoder(std::move(d)), cdTrack(cd) {
    channels = decoder->channels();
    length = mainLength = decoder->length();
    originalBits = decoder->originalBits();
    blockMemory.resize(size_t(BlockFrames) * Blocks * size_t(channels));
    for (int i = 0; i < Blocks; ++i) {
        // Each block keeps a fixed slice of blockMemory, which therefore must not be resized
        // later. In stereo, block 3 starts at float 3 * 2048 * 2 = 12288.
        blocks[size_t(i)].data = blockMemory.data() + size_t(i) * BlockFrames * size_t(channels);
        empty.push(&blocks[size_t(i)]);
    }
    pubActive.store(int(Active::Playing));
}

Source::~Source() {
    delete cache;
    // Only the first fxCount slots are owned: RemoveFx leaves an old pointer behind in the slot
    // after them.
    for (int i = 0; i < fxCount; ++i)
        delete fx[size_t(i)];
}

void Source::fill() {
    // A changed generation means a new start position. The acquire load makes wantFrom at least as
    // new, provided it was stored before wantGen was released.
    const uint32_t g = wantGen.load(std::memory_order_acquire);
    if (g != prodGen) {
        prodGen = g;
        prodPos = wantFrom.load(std::memory_order_relaxed);
        prodEnd = false;
    }
    // The generation is checked again before each block, so a seek made meanwhile ends this run
    // instead of filling the queue with outdated sound; the next fill() takes up the new position.
    while (!prodEnd && wantGen.load(std::memory_order_acquire) == prodGen) {
        // A block popped but left unfilled at the end waits in spare, since this side only takes
        // from the empty queue and does not push to it.
        Block* b = spare;
        spare = nullptr;
        if (!b && !empty.pop(b)) break;
        int n = 0;
        {
            // Locked for one block at a time, so the main thread waits for at most one decode to
            // use the decoder.
            std::lock_guard lock(decoderMutex);
            // Blocks that follow each other need no seek; it is made only when the decoder stands
            // elsewhere.
            if (prodPos < decoder->length() &&
                (decoder->position() == prodPos || decoder->seek(prodPos)))
                n = decoder->read(b->data, BlockFrames);
        }
        // The end, a failed seek and a failed read all count as the end of this generation.
        if (n <= 0) {
            prodEnd = true;
            spare = b;
            // endAt goes first: whoever sees the new endGen with an acquire load then also sees
            // the position belonging to it.
            endAt.store(prodPos, std::memory_order_relaxed);
            endGen.store(prodGen, std::memory_order_release);
            break;
        }
        b->start = prodPos;
        // The tag tells blocks decoded before a seek from those after it. Once pushed, the block
        // belongs to the mix side.
        b->gen = prodGen;
        b->frames = n;
        prodPos += n;
        filled.push(b);
    }
}

// ---- Commands ----

namespace {
void retireOrDelete(Retired* r, DeviceRuntime* rt) {
    // With a runtime this is the mix thread, which leaves freeing to the main thread; without one
    // the object can be deleted here.
    if (rt)
        rt->retire(r);
    else
        delete r;
}

FxUnit* findFx(Source* s, FxHandle id, int* index = nullptr) {
    for (int i = 0; i < s->fxCount; ++i)
        if (s->fx[size_t(i)]->id == id) {
            if (index) *index = i;
            return s->fx[size_t(i)];
        }
    return nullptr;
}

void stopMixer(Mixer* m, DeviceRuntime* rt) {
    // Taken before the state changes, so that stopping a mixer that is already off queues no
    // second MixerEnded.
    const bool wasOn = m->state != Mixer::State::Stopped || m->listed;
    // Only a playing mixer needs a tail; a paused one got its tail when it was paused.
    if (rt && m->state == Mixer::State::Playing) rt->addTail(*m);
    m->state = Mixer::State::Stopped;
    m->pubActive.store(int(Active::Stopped));
    if (rt) rt->unlist(m);
    if (wasOn) {
        EngineEvent ev;
        ev.kind = EngineEvent::MixerEnded;
        ev.channel = m->handle;
        eventQueueOf(m->engine).push(ev);
    }
}

// Level, pan, slides and slide events of a source that a follower took over
// belong to the follower now.
bool handedOver(const Command& c, const Source* s) {
    if (!s || !s->handedTo) return false;
    return c.op == Op::SetAttr || c.op == Op::Slide ||
           (c.op == Op::AddSync && c.sync.type == SyncType::Slide);
}
} // namespace

void applyCommand(const Command& c, DeviceRuntime* rt) {
    // The channel as what it is: mixer commands use m, source commands s.
    const bool isMixer = c.ch && c.ch->isMixer;
    Mixer* const m = isMixer ? static_cast<Mixer*>(c.ch) : nullptr;
    Source* const s = c.ch && !isMixer ? static_cast<Source*>(c.ch) : nullptr;
    // The copy goes through applyCommand again, so a chain of takeovers is followed to its last
    // source.
    if (handedOver(c, s)) {
        Command d = c;
        d.ch = s->handedTo;
        applyCommand(d, rt);
        return;
    }
    switch (c.op) {
    case Op::Play:
        // A nonzero c.i plays from the start; zero resumes.
        if (c.i) m->mixed = 0;
        if (c.i && rt) {
            // startNs is stored before the release of startFrame, so a reader that acquires the
            // new frame gets the time that goes with it.
            m->startNs.store(rt->periodStartNs.load(std::memory_order_relaxed));
            m->startFrame.store(rt->periodFirstFrame, std::memory_order_release);
        }
        if (!c.i && m->state == Mixer::State::Paused && rt) {
            m->rampFrames = rt->declickFrames;
            m->rampIn = m->rampFrames;
        }
        m->state = Mixer::State::Playing;
        m->pubActive.store(int(Active::Playing));
        if (rt) rt->list(m);
        break;
    case Op::Pause:
        if (m->state == Mixer::State::Playing) {
            if (rt) rt->addTail(*m);
            m->state = Mixer::State::Paused;
            m->pubActive.store(int(Active::Paused));
        }
        break;
    case Op::Stop:
        stopMixer(m, rt);
        break;
    case Op::StopAll:
        // Ends only because stopMixer() unlists the mixer and so lowers playingCount; entry 0 is
        // taken anew each time.
        if (rt)
            while (rt->playingCount > 0)
                stopMixer(rt->playing[0], rt);
        break;
    case Op::SetAttr: {
        Ramp& r = c.attr == 0 ? c.ch->vol : c.ch->pan;
        r.set(c.f);
        // Setting the volume outright cancels a stop still pending from an earlier slide.
        if (c.attr == 0) c.ch->stopAtVolumeEnd = false;
        c.ch->publishAttributes();
        break;
    }
    case Op::Slide: {
        Ramp& r = c.attr == 0 ? c.ch->vol : c.ch->pan;
        // A negative volume target means fade to silence, then stop: c.f = -1 with c.i = 4410
        // slides to 0 over that length and sets stopAtVolumeEnd.
        const bool toStop = c.attr == 0 && c.f < 0;
        if (c.attr == 0) c.ch->stopAtVolumeEnd = toStop;
        r.slide(toStop ? 0.0f : c.f, c.i);
        // Without a length there is no slide whose end could trigger the stop, so it happens here.
        if (c.i <= 0 && toStop) {
            if (c.ch->isMixer)
                stopMixer(m, rt);
            else
                s->stopNow();
        }
        c.ch->publishAttributes();
        break;
    }
    case Op::AddInput: {
        auto* src = static_cast<Source*>(c.other);
        if (m->inputCount < Mixer::MaxInputs) {
            m->inputs[size_t(m->inputCount++)] = src;
            src->mixer = m;
            src->inputFlags = c.flags;
            src->following = c.flags & InputFollows;
        }
        break;
    }
    case Op::SetMatrix:
        // The values are copied, so the carrier object can go at once.
        s->matrix = static_cast<MatrixData*>(c.object)->m;
        retireOrDelete(c.object, rt);
        break;
    case Op::SetPosition:
        if (c.newLength >= 0) s->length = c.newLength;
        // With a head cache the source takes over ownership of the object and c.i is the frame to
        // go to; without one it is a plain seek. A negative newLength keeps the old length.
        if (c.object)
            s->setCache(static_cast<HeadCache*>(c.object), c.i);
        else
            s->seekNow(c.i);
        break;
    case Op::AddSync:
        c.ch->addSync(c.sync);
        break;
    case Op::RemoveSync:
        c.ch->removeSync(c.sync.id);
        // The sync may have been added before the takeover or redirected after it, so both sources
        // are searched.
        if (s && s->handedTo) s->handedTo->removeSync(c.sync.id);
        break;
    case Op::AddFx:
        // When all slots are taken the unit is handed back rather than leaked.
        if (s->fxCount < int(s->fx.size()))
            s->fx[size_t(s->fxCount++)] = static_cast<FxUnit*>(c.object);
        else
            retireOrDelete(c.object, rt);
        break;
    case Op::RemoveFx: {
        int i = 0;
        if (FxUnit* u = findFx(s, FxHandle(c.i), &i)) {
            // Closing the gap keeps the remaining effects in order.
            for (int j = i + 1; j < s->fxCount; ++j)
                s->fx[size_t(j - 1)] = s->fx[size_t(j)];
            --s->fxCount;
            retireOrDelete(u, rt);
        }
        break;
    }
    case Op::SetEq:
        if (FxUnit* u = findFx(s, FxHandle(c.i))) u->eq.setParams(c.eq);
        break;
    case Op::SetReverb:
        if (FxUnit* u = findFx(s, FxHandle(c.i)); u && u->reverb) u->reverb->setParams(c.reverb);
        break;
    case Op::AddDsp: {
        if (s->dspCount >= int(s->dsps.size())) break;
        // Higher priority first; equal priorities in the order they were set.
        int at = s->dspCount;
        // Entries of lower priority move up one slot: adding 3 to 5, 3, 1 stops behind the
        // existing 3 and gives 5, 3, 3, 1.
        while (at > 0 && s->dsps[size_t(at - 1)].priority < c.dsp.priority) {
            s->dsps[size_t(at)] = s->dsps[size_t(at - 1)];
            --at;
        }
        s->dsps[size_t(at)] = c.dsp;
        ++s->dspCount;
        break;
    }
    case Op::RemoveDsp:
        for (int i = 0; i < s->dspCount; ++i) {
            if (s->dsps[size_t(i)].id != c.dsp.id) continue;
            for (int j = i + 1; j < s->dspCount; ++j)
                s->dsps[size_t(j - 1)] = s->dsps[size_t(j)];
            --s->dspCount;
            break;
        }
        break;
    case Op::Release:
        if (c.ch->isMixer) {
            if (rt) rt->unlist(m);
            // The sources outlive their mixer, so their pointers to it are cleared before it goes.
            for (int i = 0; i < m->inputCount; ++i)
                m->inputs[size_t(i)]->mixer = nullptr;
            m->inputCount = 0;
        } else if (Mixer* owner = s->mixer) {
            // Sources that handed over to this one must forget it, or later commands would be
            // redirected to a deleted object.
            for (int i = 0; i < owner->inputCount; ++i)
                if (owner->inputs[size_t(i)]->handedTo == s)
                    owner->inputs[size_t(i)]->handedTo = nullptr;
            owner->removeInput(s);
        }
        // Comes last, because without a runtime the channel is deleted right here.
        retireOrDelete(c.ch, rt);
        break;
    }
}

} // namespace audio
