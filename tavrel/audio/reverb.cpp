// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/reverb.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {
constexpr int CombLengths[4] = {1116, 1188, 1277, 1356};
constexpr int AllPassLengths[2] = {556, 441};
constexpr int Spread = 23; // per channel, so that the channels decorrelate
} // namespace

// The delay lengths are tuned at 44100 Hz and keep their times at any rate.
Reverb::Reverb(int channels, int rate)
    : channels_(std::clamp(channels, 1, MaxChannels)), rate_(std::max(rate, 8000)) {
    const auto scaled = [this](int len) { return size_t(int64_t(len) * rate_ / DefaultMixRate); };
    for (int c = 0; c < channels_; ++c) {
        for (int len : CombLengths)
            combs_.push_back(Line{std::vector<float>(scaled(len + c * Spread))});
        for (int len : AllPassLengths)
            allpasses_.push_back(
                Line{std::vector<float>(scaled(len + c * Spread)), 0, AllPassFeedback});
    }
    setParams(params_);
}

// The wet sound is scaled so that its level over a broad sound is the mix
// level under the dry sound, whatever the time: a comb with feedback g gives
// 1 / (1 - g^2) of the power it is fed (g^2k summed), and each all-pass (its
// impulse -1, 1, g, g^2 ...) 1 + 1 / (1 - g^2). Without that, a long time at
// a moderate mix came out as loud as the dry sound and drove the output past
// full scale.
void Reverb::setParams(const ReverbParams& p) {
    params_ = p;
    const float mix = std::clamp(p.reverbMix, -96.0f, 0.0f);
    const bool wasOff = wet_ == 0.0f;
    in_ = std::pow(10.0f, std::clamp(p.inGain, -96.0f, 0.0f) / 20.0f);
    const double seconds = std::clamp(double(p.reverbTime), 0.001, 3000.0) / 1000.0;
    const double hf = std::clamp(double(p.highFreqRatio), 0.001, 0.999);
    damp_ = float(0.45 * (1.0 - hf));
    for (auto& comb : combs_) {
        // 60 dB down after `seconds`.
        comb.feedback = float(std::pow(10.0, -3.0 * double(comb.buf.size()) / (seconds * rate_)));
    }
    double combPower = 0.0; // the first channel's; the others differ by a few frames
    for (int k = 0; k < Combs; ++k) {
        const double g = combs_[size_t(k)].feedback;
        combPower += 1.0 / (1.0 - g * g);
    }
    const double g = AllPassFeedback;
    const double allPassPower = std::pow(1.0 + 1.0 / (1.0 - g * g), AllPasses);
    wet_ = mix <= -96.0f
               ? 0.0f
               : float(std::pow(10.0, double(mix) / 20.0) / std::sqrt(combPower * allPassPower));
    if (wasOff && wet_ > 0.0f) reset();
}

void Reverb::reset() {
    for (auto& l : combs_) {
        std::fill(l.buf.begin(), l.buf.end(), 0.0f);
        l.store = 0.0f;
    }
    for (auto& l : allpasses_)
        std::fill(l.buf.begin(), l.buf.end(), 0.0f);
}

int64_t Reverb::tailFrames() const {
    if (wet_ == 0.0f) return 0;
    return int64_t(std::clamp(double(params_.reverbTime), 0.001, 3000.0) / 1000.0 * rate_) +
           int64_t(CombLengths[3] + Spread * MaxChannels) * rate_ / DefaultMixRate + 1;
}

void Reverb::process(float* samples, int frames, int channels) {
    if (wet_ == 0.0f) return;
    const int n = std::min(channels, channels_);
    const float damp1 = damp_, damp2 = 1.0f - damp_;
    for (int c = 0; c < n; ++c) {
        Line* combs = &combs_[size_t(c) * Combs];
        Line* aps = &allpasses_[size_t(c) * AllPasses];
        float* s = samples + c;
        for (int i = 0; i < frames; ++i, s += channels) {
            const float x = *s * in_;
            float sum = 0.0f;
            for (int k = 0; k < Combs; ++k) {
                Line& l = combs[k];
                const float out = l.buf[l.pos];
                l.store = out * damp2 + l.store * damp1;
                l.buf[l.pos] = x + l.store * l.feedback;
                if (++l.pos == l.buf.size()) l.pos = 0;
                sum += out;
            }
            for (int k = 0; k < AllPasses; ++k) {
                Line& l = aps[k];
                const float b = l.buf[l.pos];
                l.buf[l.pos] = sum + b * l.feedback;
                if (++l.pos == l.buf.size()) l.pos = 0;
                sum = b - sum;
            }
            *s += sum * wet_;
        }
        for (int k = 0; k < Combs; ++k)
            if (std::abs(combs[k].store) < 1e-20f) combs[k].store = 0.0f;
    }
}

} // namespace audio
