// SPDX-License-Identifier: GPL-3.0-or-later
// The libltc calls the audio callback makes allocate nothing: every malloc of
// this process is counted (the program's own malloc in front of glibc's)
// while a thread runs them.
#include "tavrel/timecode/timecode.h"

#include <gtest/gtest.h>
#include <ltc.h>

#include <atomic>
#include <cstddef>
#include <vector>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
void note() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
} // namespace

extern "C" void* malloc(size_t n) {
    note();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
    note();
    return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
    note();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) {
    __libc_free(p);
}

// As the cycle does: reinitialise for a run, encode frames one at a time
// into a buffer made before, decode them back, read what was decoded.
TEST(LtcInTheCallback, EncodingAndDecodingAllocateNothing) {
    LTCEncoder* e = ltc_encoder_create(48000, 25, LTC_TV_625_50, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(ltc_encoder_set_buffersize(e, 192000, 23), 0);
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(e));
    std::vector<float> samples(buffer.size());
    LTCDecoder* d = ltc_decoder_create(48000 / 25, 64);
    ASSERT_NE(d, nullptr);
    int decoded = 0;
    counting = true;
    for (double fps : {25.0, 30000.0 / 1001, 24.0}) {
        ltc_encoder_reinit(e, 48000, fps, fps < 29 ? LTC_TV_625_50 : LTC_TV_525_60, 0);
        SMPTETimecode t{};
        t.hours = 1;
        ltc_encoder_set_timecode(e, &t);
        long long at = 0;
        for (int frame = 0; frame < 50; ++frame) {
            ltc_encoder_encode_frame(e);
            const int n = ltc_encoder_copy_buffer(e, buffer.data());
            ltc_encoder_inc_timecode(e);
            for (int i = 0; i < n; ++i)
                samples[size_t(i)] = float(int(buffer[size_t(i)]) - 128) / 128;
            ltc_decoder_write_float(d, samples.data(), size_t(n), at);
            at += n;
            LTCFrameExt f;
            while (ltc_decoder_read(d, &f)) {
                SMPTETimecode got;
                ltc_frame_to_time(&got, &f.ltc, 0);
                ++decoded;
            }
        }
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(decoded, 100);
    ltc_decoder_free(d);
    ltc_encoder_free(e);
}
