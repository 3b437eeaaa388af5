// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Orderings between threads that a library makes by means ThreadSanitizer
// cannot see: JACK runs the clients of a cycle one after another, signalling
// each through its own futexes, and a client's input port buffer is the very
// memory the client before it wrote. In a ThreadSanitizer build these calls
// tell it of that order; in any other build they are nothing.
//
//   handOffAcquire(buffer);   // before touching what the other thread wrote
//   ... read or write buffer ...
//   handOffRelease(buffer);   // after, for the thread that comes next
#if defined(__SANITIZE_THREAD__)
#define TAVREL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVREL_THREAD_SANITIZER 1
#endif
#endif

#ifdef TAVREL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

inline void handOffAcquire(const void* place) {
#ifdef TAVREL_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(place));
#else
    (void)place;
#endif
}

inline void handOffRelease(const void* place) {
#ifdef TAVREL_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(place));
#else
    (void)place;
#endif
}
