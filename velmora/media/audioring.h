// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

// A single-producer single-consumer ring of samples between the audio
// decoding thread and the sound card callback. Neither side blocks or
// allocates; the producer waits elsewhere when the ring is full.
class AudioRing {
public:
    explicit AudioRing(size_t capacity) : buffer_(capacity + 1) {}

    size_t capacity() const { return buffer_.size() - 1; }
    size_t available() const { // readable samples
        const size_t w = write_.load(std::memory_order_acquire);
        const size_t r = read_.load(std::memory_order_acquire);
        return w >= r ? w - r : buffer_.size() - r + w;
    }
    size_t space() const { return capacity() - available(); }

    // Producer: copies up to n samples; returns how many went in.
    size_t write(const float* data, size_t n) {
        n = std::min(n, space());
        size_t w = write_.load(std::memory_order_relaxed);
        for (size_t done = 0; done < n;) {
            const size_t chunk = std::min(n - done, buffer_.size() - w);
            std::copy(data + done, data + done + chunk, buffer_.begin() + long(w));
            done += chunk;
            w = (w + chunk) % buffer_.size();
        }
        write_.store(w, std::memory_order_release);
        return n;
    }

    // Consumer: copies up to n samples; returns how many came out.
    size_t read(float* out, size_t n) {
        n = std::min(n, available());
        size_t r = read_.load(std::memory_order_relaxed);
        for (size_t done = 0; done < n;) {
            const size_t chunk = std::min(n - done, buffer_.size() - r);
            std::copy(buffer_.begin() + long(r), buffer_.begin() + long(r + chunk), out + done);
            done += chunk;
            r = (r + chunk) % buffer_.size();
        }
        read_.store(r, std::memory_order_release);
        return n;
    }

    // Empties the ring; only while the consumer is held off.
    void clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::vector<float> buffer_;
    std::atomic<size_t> read_{0};
    std::atomic<size_t> write_{0};
};

// The player's volume (0..128) applied to samples as a gain of volume / 128.
inline void ApplyVolume(float* samples, size_t n, int volume) {
    volume = std::clamp(volume, 0, 128);
    if (volume == 128) return;
    const float gain = float(volume) / 128.0f;
    for (size_t i = 0; i < n; ++i)
        samples[i] *= gain;
}
