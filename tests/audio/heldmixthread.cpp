// SPDX-License-Identifier: GPL-3.0-or-later
#include "heldmixthread.h"

#include <chrono>

namespace {
// Pulls a null device from a thread of its own and lets a test stop that thread inside a DSP
// callback. Both sides share one atomic state: hold stores Asked, the callback swaps it for
// Holding and spins until LetGo, which letGoAfter or the destructor stores. Each spin gives up
// after 30 seconds.
bool spinUntil(const std::atomic<int>& state, int value) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state.load() != value && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    return state.load() == value;
}
} // namespace

HeldMixThread::HeldMixThread(audio::AudioEngine& engine, audio::NullDevice& device,
                             audio::Handle source)
    : dsp_(engine.addDsp(source, &HeldMixThread::holdPeriod, &state_, 0)) {
    pulling_ = std::thread([this, &device] {
        while (!stop_.load())
            device.render(256);
    });
}

HeldMixThread::~HeldMixThread() {
    // Must come before pulling_ is joined: stop_ is read only between renders, and a held callback
    // keeps its render from returning.
    state_.store(LetGo);
    if (letGo_.joinable()) letGo_.join();
    stop_.store(true);
    pulling_.join();
}

bool HeldMixThread::hold() {
    state_.store(Asked);
    return spinUntil(state_, Holding);
}

void HeldMixThread::letGoAfter(int ms) {
    letGo_ = std::thread([this, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        state_.store(LetGo);
    });
}

void HeldMixThread::holdPeriod(audio::DspHandle, audio::Handle, float*, int, int, void* user) {
    auto& state = *static_cast<std::atomic<int>*>(user);
    int asked = Asked;
    if (state.compare_exchange_strong(asked, Holding)) spinUntil(state, LetGo);
}
