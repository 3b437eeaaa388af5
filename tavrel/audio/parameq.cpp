// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/parameq.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace audio {

// Runs a biquad with two state values per channel that carry over between process calls, so a
// sound may be split into blocks of any length. setParams replaces the coefficients but keeps that
// state; a new rate takes effect only at the next setParams.
void ParamEq::setParams(const EqParams& p) {
    params_ = p;
    const double nyquist = rate_ / 2.0;
    // Staying below Nyquist keeps w0 under pi, so sn, a divisor below, is not zero.
    const double f0 = std::clamp(double(p.center), 10.0, nyquist * 0.95);
    const double octaves = std::clamp(double(p.bandwidth), 1.0, 36.0) / 12.0;
    const double gain = std::clamp(double(p.gain), -15.0, 15.0);
    bypass_ = gain == 0.0;
    // The gain at the centre is a squared, hence 40 and not 20: 12 dB gives a = 1.995 and a factor
    // of 3.98.
    const double a = std::pow(10.0, gain / 40.0);
    const double w0 = 2.0 * M_PI * f0 / rate_;
    const double sn = std::sin(w0), cs = std::cos(w0);
    const double alpha = sn * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / sn);
    const double a0 = 1.0 + alpha / a;
    b0_ = (1.0 + alpha * a) / a0;
    b1_ = (-2.0 * cs) / a0;
    b2_ = (1.0 - alpha * a) / a0;
    a1_ = (-2.0 * cs) / a0;
    a2_ = (1.0 - alpha / a) / a0;
}

void ParamEq::reset() {
    std::fill(std::begin(z1_), std::end(z1_), 0.0);
    std::fill(std::begin(z2_), std::end(z2_), 0.0);
}

void ParamEq::process(float* samples, int frames, int channels) {
    if (bypass_) return;
    for (int c = 0; c < channels; ++c) {
        double z1 = z1_[c], z2 = z2_[c];
        float* s = samples + c;
        for (int i = 0; i < frames; ++i, s += channels) {
            const double x = *s;
            const double y = b0_ * x + z1;
            // This needs the previous sample's z2, so it must come before z2 is updated.
            z1 = b1_ * x - a1_ * y + z2;
            z2 = b2_ * x - a2_ * y;
            *s = float(y);
        }
        // Keep denormals out of the state once the sound has died away.
        z1_[c] = std::abs(z1) < 1e-25 ? 0.0 : z1;
        z2_[c] = std::abs(z2) < 1e-25 ? 0.0 : z2;
    }
}

} // namespace audio
