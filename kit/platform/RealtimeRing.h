// The hand-over between a real-time thread and the rest of the process.
//
// THE REAL-TIME RULE. Code running on an audio I/O thread or in a PipeWire
// process callback
//   - allocates nothing (no new, no growing container, no std::function made),
//   - takes no lock and never waits (no mutex, no condition variable, no sync),
//   - posts no task and touches no published value or subject,
//   - makes no system call that can block (writing an eventfd is allowed).
// It exchanges data with other threads only through a `RealtimeRing` (one
// producer thread, one consumer thread, wait-free on both ends) and wakes the
// other side, when it must, through an `EventFd`. Everything that allocates
// (the ring's storage, the buffers it carries) is made before the real-time
// thread starts.
#pragma once

#include <boost/lockfree/spsc_queue.hpp>
#include <cstddef>
#include <type_traits>

namespace sorven {

// A fixed-capacity single-producer/single-consumer ring. `push` is called
// from one thread only and `pop` from one other thread only; both are
// wait-free and allocate nothing. T must be trivially copyable so a slot
// is a plain copy.
template <class T>
class RealtimeRing {
    static_assert(std::is_trivially_copyable_v<T>, "a real-time ring carries plain values");

public:
    // Allocates the storage; call before the real-time thread starts.
    explicit RealtimeRing(std::size_t capacity) : ring_(capacity) {}

    // Producer side. Return how much was taken; the rest did not fit.
    bool push(const T& item) { return ring_.push(item); }
    std::size_t push(const T* items, std::size_t count) { return ring_.push(items, count); }
    std::size_t writeAvailable() const { return ring_.write_available(); }

    // Consumer side. Return how much was taken out.
    bool pop(T& item) { return ring_.pop(item); }
    std::size_t pop(T* items, std::size_t count) { return ring_.pop(items, count); }
    std::size_t readAvailable() const { return ring_.read_available(); }
    // Drops everything queued; consumer side only.
    void drain() {
        ring_.consume_all([](const T&) {});
    }

private:
    boost::lockfree::spsc_queue<T> ring_;
};

}  // namespace sorven
