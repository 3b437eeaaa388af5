// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"

// A peaking EQ band: a biquad whose gain at the centre is the set gain and
// whose bandwidth is given in semitones. Processes interleaved float frames
// in place; a gain of 0 dB passes the sound untouched.
namespace audio {

class ParamEq {
public:
    // The sample rate the band is designed for (set before setParams).
    void setRate(int rate) { rate_ = rate; }
    void setParams(const EqParams& p);
    const EqParams& params() const { return params_; }
    void process(float* samples, int frames, int channels);
    void reset();

private:
    EqParams params_;
    int rate_ = DefaultMixRate;
    bool bypass_ = true;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_[MaxChannels] = {}, z2_[MaxChannels] = {};
};

} // namespace audio
