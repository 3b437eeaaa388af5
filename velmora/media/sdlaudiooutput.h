// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/media/audioring.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>

// The sound of one open file: an SDL2 playback device fed from a ring of
// interleaved float samples, at the device's own rate and channel count (the
// decoder resamples to them). The callback copies from the ring, applies the
// player's volume and counts what it played; it never allocates, blocks or
// logs. The count gives the audio clock, the master clock of a file with sound.
// SDL's audio subsystem must be initialised by the caller (InitSdlAudio).
class SdlAudioOutput {
public:
    // volume: the player's 0..128, read by the callback.
    explicit SdlAudioOutput(const std::atomic<int>& volume) : volume_(volume) {}
    ~SdlAudioOutput();
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    // Opens the device by name ("" or "Default": the system's default),
    // paused. False with the reason in error.
    bool open(const QString& name, QString* error);
    // SDL keeps data per thread (its error text) for threads it did not
    // start until told: a thread that opened an output calls this before it
    // ends.
    static void threadEnds();
    bool isOpen() const { return device_ != 0; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

    void setPaused(bool paused);
    // Producer side: free room in samples, and writing. The first write after
    // a flush gives the media time of its first sample.
    size_t space() const { return ring_ ? ring_->space() : 0; }
    size_t write(const float* samples, size_t n, int64_t firstSampleUs);
    // Samples still waiting in the ring.
    size_t queued() const { return ring_ ? ring_->available() : 0; }
    // Empties the ring and forgets the clock (a seek).
    void flush();
    // The media time being heard now; none before the first played sample.
    std::optional<int64_t> clockUs() const;
    // Playing with sound waiting, yet the card has not asked for any for a
    // while: the device hangs, and its clock must not hold the pictures.
    bool stalled() const;

private:
    static void callback(void* user, uint8_t* stream, int len);
    const std::atomic<int>& volume_;
    uint32_t device_ = 0;
    int rate_ = 48000;
    int channels_ = 2;
    int period_ = 1024; // frames per callback
    std::optional<AudioRing> ring_;
    std::atomic<int64_t> baseUs_{INT64_MIN}; // media time of the first sample since the flush
    std::atomic<int64_t> played_{0};         // frames played since the flush
    std::atomic<int64_t> lastCallbackUs_{0}; // wall time of the last full callback, 0: none
    std::atomic<int64_t> lastAnyCallbackUs_{0};
    std::atomic<int64_t> resumedUs_{0};
    std::atomic<bool> paused_{true};
};

// Starts SDL's audio subsystem (counted; SDL_QuitSubSystem ends each start).
// SDL installs no handlers of its own for SIGINT and SIGTERM: the program
// closes on them itself.
bool InitSdlAudio();
