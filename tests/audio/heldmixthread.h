// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audioengine.h"

#include <atomic>
#include <thread>

// A thread of the test as a null card's mix thread, which the test can hold
// inside a period: a DSP on a source spins, once asked, until let go (or 30 s
// passed). Shows whether an owner waits for the mix thread before the data
// its callbacks read goes.
class HeldMixThread {
public:
    HeldMixThread(audio::AudioEngine& engine, audio::NullDevice& device, audio::Handle source);
    ~HeldMixThread(); // lets go and stops pulling
    HeldMixThread(const HeldMixThread&) = delete;
    HeldMixThread& operator=(const HeldMixThread&) = delete;

    bool attached() const { return dsp_ != 0; }
    // Waits (up to 30 s) until the mix thread is held inside a period.
    bool hold();
    // Lets it go from another thread after `ms` milliseconds.
    void letGoAfter(int ms);
    // Still inside the period it was held in.
    bool held() const { return state_.load() == Holding; }

private:
    enum State { Running, Asked, Holding, LetGo };
    static void holdPeriod(audio::DspHandle, audio::Handle, float*, int, int, void* user);

    std::atomic<int> state_{Running};
    std::atomic<bool> stop_{false};
    audio::DspHandle dsp_ = 0;
    std::thread pulling_, letGo_;
};
