// SPDX-License-Identifier: GPL-3.0-or-later
// A channel's attributes and slides, its effects (equaliser, reverb) and
// the DSP procedures of its sources.
#include "tavrel/audio/audioengine.h"

#include "tavrel/audio/engineinternal.h"

#include <algorithm>

namespace audio {

// ---- Attributes ----

bool AudioEngine::setAttribute(Handle h, Attribute a, float value) {
    Channel* ch = find(h);
    if (!ch) return false;
    // Volume has a floor but no ceiling: 1.5 stays 1.5 and -0.2 becomes 0, while pan is held to
    // -1..1.
    if (a == Attribute::Volume)
        value = std::max(value, 0.0f);
    else
        value = std::clamp(value, -1.0f, 1.0f);
    (a == Attribute::Volume ? ch->pubVol : ch->pubPan).store(value);
    // The command carries the same limited value that was just published, so getAttribute()
    // already returns the new setting before the mix thread has taken it.
    Command c;
    c.op = Op::SetAttr;
    c.ch = ch;
    c.attr = a == Attribute::Volume ? 0 : 1;
    c.f = value;
    return post(runtimeOf(ch), c);
}

// Reads the value published on the channel, without a round trip to the mix thread.
bool AudioEngine::getAttribute(Handle h, Attribute a, float* value) const {
    Channel* ch = find(h);
    if (!ch) return false;
    *value = (a == Attribute::Volume ? ch->pubVol : ch->pubPan).load();
    return true;
}

bool AudioEngine::slideAttribute(Handle h, Attribute a, float target, int ms) {
    Channel* ch = find(h);
    if (!ch) return false;
    // A negative volume target is a request to fade out and stop, so -0.3 becomes exactly -1
    // instead of being raised to 0.
    if (a == Attribute::Pan)
        target = std::clamp(target, -1.0f, 1.0f);
    else if (target >= 0)
        target = std::max(target, 0.0f);
    else
        target = -1.0f;
    (a == Attribute::Volume ? ch->pubSlideVol : ch->pubSlidePan).store(ms > 0);
    Command c;
    c.op = Op::Slide;
    c.ch = ch;
    c.attr = a == Attribute::Volume ? 0 : 1;
    c.f = target;
    // The length goes over in frames, rounded down: 500 ms at 44100 Hz is 22050. The product is
    // taken in 64 bits because 60000 ms x 44100 would already overflow an int. A negative time
    // counts as 0.
    c.i = int64_t(std::max(ms, 0)) * mixRate_ / 1000;
    return post(runtimeOf(ch), c);
}

// True as soon as slideAttribute() was called with a positive time, since that call sets the flag
// itself before posting.
bool AudioEngine::isSliding(Handle h, Attribute a) const {
    Channel* ch = find(h);
    if (!ch) return false;
    return (a == Attribute::Volume ? ch->pubSlideVol : ch->pubSlidePan).load();
}

// ---- Effects ----

FxHandle AudioEngine::addFx(Handle source, FxType type) {
    Source* s = findSource(source);
    if (!s) return 0;
    // The unit is built completely here, so its allocations stay off the mix thread. The record
    // beside it is the main thread's own copy of the parameters, which getEq() and getReverb()
    // read without touching the unit.
    auto* u = new FxUnit;
    u->id = nextId_++;
    u->type = type;
    auto rec = std::make_unique<FxRecord>();
    rec->source = source;
    rec->type = type;
    if (type == FxType::Reverb) {
        u->reverb = std::make_unique<Reverb>(s->channels, mixRate_);
        rec->reverb = u->reverb->params();
    } else {
        u->eq.setRate(mixRate_);
        u->eq.setParams(rec->eq);
    }
    Command c;
    c.op = Op::AddFx;
    c.ch = s;
    c.object = u;
    // Copied before posting: once the command is queued the unit belongs to the mix side and must
    // not be read here.
    const FxHandle id = u->id;
    // A refused command leaves the unit owned here, so it is deleted, and no record is made for
    // it.
    if (!post(runtimeOf(s), c)) {
        delete u;
        return 0;
    }
    fx_[id] = std::move(rec);
    return id;
}

bool AudioEngine::removeFx(Handle source, FxHandle fx) {
    Source* s = findSource(source);
    if (!s) return false;
    auto it = fx_.find(fx);
    // The effect must sit on this very source; a valid handle from another source is refused as
    // well.
    if (it == fx_.end() || it->second->source != source) return fail(Error::Handle);
    fx_.erase(it);
    Command c;
    c.op = Op::RemoveFx;
    c.ch = s;
    c.i = fx;
    return post(runtimeOf(s), c);
}

bool AudioEngine::getEq(FxHandle fx, EqParams* p) const {
    auto it = fx_.find(fx);
    if (it == fx_.end() || it->second->type != FxType::ParamEq) return fail(Error::Handle);
    *p = it->second->eq;
    return true;
}

bool AudioEngine::setEq(FxHandle fx, const EqParams& p) {
    auto it = fx_.find(fx);
    if (it == fx_.end() || it->second->type != FxType::ParamEq) return fail(Error::Handle);
    // Values out of range are refused, not clamped as in setReverb(). The form !(x > 0) also turns
    // away a NaN centre or bandwidth.
    if (!(p.center > 0) || !(p.bandwidth > 0) || p.gain < -15 || p.gain > 15)
        return fail(Error::Illegal);
    Source* s = findSource(it->second->source);
    if (!s) return false;
    it->second->eq = p;
    Command c;
    c.op = Op::SetEq;
    c.ch = s;
    c.i = fx;
    c.eq = p;
    return post(runtimeOf(s), c);
}

bool AudioEngine::getReverb(FxHandle fx, ReverbParams* p) const {
    auto it = fx_.find(fx);
    if (it == fx_.end() || it->second->type != FxType::Reverb) return fail(Error::Handle);
    *p = it->second->reverb;
    return true;
}

bool AudioEngine::setReverb(FxHandle fx, const ReverbParams& p) {
    auto it = fx_.find(fx);
    if (it == fx_.end() || it->second->type != FxType::Reverb) return fail(Error::Handle);
    Source* s = findSource(it->second->source);
    if (!s) return false;
    ReverbParams q = p;
    q.inGain = std::clamp(q.inGain, -96.0f, 0.0f);
    q.reverbMix = std::clamp(q.reverbMix, -96.0f, 0.0f);
    q.reverbTime = std::clamp(q.reverbTime, 0.001f, 3000.0f);
    q.highFreqRatio = std::clamp(q.highFreqRatio, 0.001f, 0.999f);
    // The clamped values are kept, so getReverb() returns what is in use: a reverbTime of 5000
    // reads back as 3000.
    it->second->reverb = q;
    Command c;
    c.op = Op::SetReverb;
    c.ch = s;
    c.i = fx;
    c.reverb = q;
    return post(runtimeOf(s), c);
}

DspHandle AudioEngine::addDsp(Handle source, DspProc proc, void* user, int priority) {
    Source* s = findSource(source);
    if (!s || !proc) return fail(Error::Handle), 0;
    Command c;
    c.op = Op::AddDsp;
    c.ch = s;
    // Effects and DSPs draw their numbers from the same counter.
    c.dsp = DspEntry{nextId_++, proc, user, priority};
    if (!post(runtimeOf(s), c)) return 0;
    dsps_[c.dsp.id] = {source};
    return c.dsp.id;
}

bool AudioEngine::removeDsp(Handle source, DspHandle dsp) {
    Source* s = findSource(source);
    if (!s) return false;
    auto it = dsps_.find(dsp);
    if (it == dsps_.end() || it->second.channel != source) return fail(Error::Handle);
    dsps_.erase(it);
    Command c;
    c.op = Op::RemoveDsp;
    c.ch = s;
    // The id alone names the entry to remove. The procedure can still run until the mix thread
    // takes this command, so its user data must outlive that point.
    c.dsp.id = dsp;
    return post(runtimeOf(s), c);
}

} // namespace audio
