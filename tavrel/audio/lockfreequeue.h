// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

// Bounded lock-free queues of plain values. Neither allocates after
// construction, so both may be used on the mix thread.
namespace audio {

// One producer thread, one consumer thread.
template <typename T> class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // The capacity is rounded up to a power of two so that a counter masks into a slot: 5 gives 8
    // slots and mask 7. mask_ must stay declared before slots_, since it is initialised first and
    // sizes the array.
    explicit SpscQueue(size_t capacity) : mask_(roundUp(capacity) - 1), slots_(new T[mask_ + 1]) {}

    bool push(const T& v) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        // Both counters run on past the slot count, so their difference is the fill, even across
        // overflow: with mask 7, tail 8 and head 0 the queue is full. The acquire makes sure the
        // consumer has copied a slot out before it is written again.
        if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
        slots_[tail & mask_] = v;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& v) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        v = slots_[head & mask_];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    static size_t roundUp(size_t n) {
        size_t p = 2;
        while (p < n)
            p <<= 1;
        return p;
    }
    const size_t mask_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

// Many producers (the mix threads of several devices), one consumer (the
// main thread). Order is the order in which pushes completed.
template <typename T> class MpscQueue {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit MpscQueue(size_t capacity) {
        // At least two cells: with one, a filled cell's number would equal the next push position
        // and the unread value would be overwritten.
        size_t p = 2;
        while (p < capacity)
            p <<= 1;
        mask_ = p - 1;
        cells_.reset(new Cell[p]);
        for (size_t i = 0; i < p; ++i)
            cells_[i].seq.store(i, std::memory_order_relaxed);
    }

    // A cell whose number equals the position is free; position + 1 marks it filled. The exchange
    // claims the position, then the release store of seq shows the value to pop().
    bool push(const T& v) {
        size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos & mask_];
            const size_t seq = c.seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.value = v;
                    c.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false; // full
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }
    // Cells are read in the order they were claimed: one claimed but not yet filled makes this
    // return false, even if later ones are ready. With 8 cells, the first one's number goes from 0
    // to 1 when filled and to 8 when read, free for the next lap.
    bool pop(T& v) {
        Cell& c = cells_[head_ & mask_];
        const size_t seq = c.seq.load(std::memory_order_acquire);
        if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(head_ + 1) < 0)
            return false;
        v = c.value;
        c.seq.store(head_ + mask_ + 1, std::memory_order_release);
        ++head_;
        return true;
    }

private:
    struct Cell {
        std::atomic<size_t> seq;
        T value;
    };
    size_t mask_ = 0;
    std::unique_ptr<Cell[]> cells_;
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) size_t head_ = 0;
};

} // namespace audio
