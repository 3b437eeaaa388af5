// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A small algorithmic reverb (four damped combs and two all-passes per
// channel). The wet sound is added to the dry sound at the reverb mix level
// (over a broad sound, the wet level is the mix level under the dry level);
// the decay time is the time the tail takes to fall by 60 dB; the
// high-frequency ratio makes the highs die away faster. A mix of -96 dB means
// no reverb. The buffers are made by the constructor; process() never
// allocates.
namespace audio {

class Reverb {
public:
    Reverb(int channels, int rate);
    void setParams(const ReverbParams& p);
    const ReverbParams& params() const { return params_; }
    void process(float* samples, int frames, int channels);
    void reset();
    // Frames the tail lasts after the input stops (0 when the reverb is off).
    int64_t tailFrames() const;
    bool active() const { return wet_ > 0.0f; }

private:
    struct Line {
        std::vector<float> buf;
        size_t pos = 0;
        float feedback = 0.0f;
        float store = 0.0f; // comb damping filter state
    };
    static constexpr int Combs = 4, AllPasses = 2;
    static constexpr float AllPassFeedback = 0.5f;
    int channels_;
    int rate_;
    ReverbParams params_;
    float wet_ = 0.0f, in_ = 1.0f, damp_ = 0.0f;
    std::vector<Line> combs_;     // channels x Combs
    std::vector<Line> allpasses_; // channels x AllPasses
};

} // namespace audio
