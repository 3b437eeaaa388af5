// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// Shared types of the audio engine. Handles are small numbers; 0 is never a
// valid handle. Positions and lengths count frames at the engine's mix rate
// (one frame = one sample of every channel); bytes are frames x channels x 4
// (float). The mix rate is the rate of the first card opened (the sound
// server's or the card's own), 44100 Hz until one is.
namespace audio {

// The steady clock in nanoseconds (safe on the mix thread: no lock, no call
// into the kernel on Linux).
int64_t steadyNs();

constexpr int DefaultMixRate = 44100;
constexpr int MaxChannels = 8; // per source, mixer and device

using Handle = uint32_t;     // a source or a mixer
using SyncHandle = uint32_t; // an event registration
using FxHandle = uint32_t;   // an effect on a source
using DspHandle = uint32_t;  // a sample callback on a source

enum class Attribute { Volume, Pan };

// What ChannelIsActive reports.
enum class Active { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

enum class Error {
    Ok = 0,
    Handle,   // not a valid handle
    FileOpen, // the file cannot be opened
    Format,   // the file is not a sound the engine can decode
    Init,     // the device is not initialised
    Device,   // no such device
    Busy,     // the engine's command queue is full
    Illegal,  // the call makes no sense for this handle or these values
    NotAvail, // not available (no such CD track, no soundfont ...)
};

// Source opening options.
enum SourceFlags : unsigned {
    SourceMono = 1, // decode every channel folded into one
};

// Mixer options.
enum MixerFlags : unsigned {
    MixerEnd = 0x1,      // the mixer ends when it has no active source
    MixerAutoFree = 0x2, // the mixer frees itself when it ends or is stopped
};

// Options of a source added to a mixer.
enum InputFlags : unsigned {
    InputFreeWithMixer = 0x1, // the source is freed together with its mixer
    InputMatrix = 0x2,        // routed by a matrix (else channel i -> output i)
    InputNoRampIn = 0x4,      // start at full level (ours never ramps in; kept for clarity)
    // The source waits silent behind the mixer's other input and sounds from
    // the very frame at which that one plays to its end (not when it is
    // stopped or faded out), taking over its level, pan, slides in progress
    // and slide events: one sound joined sample by sample.
    InputFollows = 0x8,
};

enum class SyncType {
    End,      // a source reached its end (data 1 when an InputFollows source took over
              // at that frame, else 0) / a mixer ended (data 0)
    Slide,    // an attribute slide finished; data = attribute (0 volume, 1 pan)
    Position, // a source reached a frame position (param); data = the position
};

enum SyncFlags : unsigned {
    SyncOnce = 0x1,        // removed after it fired once
    SyncOnMixThread = 0x2, // the callback runs at once on the mix thread (may seek)
};

class SyncContext;
// Event callback. Runs on the Qt main thread in the order the events
// happened, or - for SyncOnMixThread - on the mix thread, where it must not
// allocate, block, log or touch Qt; there it may call ctx.seek().
using SyncProc = void (*)(SyncContext& ctx);

// Sample callback on a source's float samples (interleaved, in place). Runs on
// the mix thread with the rules above.
using DspProc = void (*)(DspHandle dsp, Handle source, float* samples, int frames, int channels,
                         void* user);

// Parameters of a parametric EQ band.
struct EqParams {
    float center = 1000.0f;  // Hz
    float bandwidth = 12.0f; // semitones
    float gain = 0.0f;       // dB, -15..15
};

// Parameters of the reverb.
struct ReverbParams {
    float inGain = 0.0f;          // dB, -96..0
    float reverbMix = 0.0f;       // dB, -96 (none) .. 0
    float reverbTime = 1000.0f;   // ms, 0.001..3000
    float highFreqRatio = 0.001f; // high-frequency decay time / decay time, 0.001..0.999
};

enum class FxType { ParamEq, Reverb };

struct ChannelInfo {
    int freq = DefaultMixRate; // the engine's mix rate
    int channels = 0;
    int originalBits = 0; // bits per sample of the file (8 for 8-bit sources, 0 unknown)
    bool isMixer = false;
    bool cdTrack = false;
};

} // namespace audio
