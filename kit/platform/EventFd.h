// A wake-up between threads through one eventfd: `signal` is safe on a
// real-time thread (one non-blocking write, no allocation, no lock); the other
// side waits with `wait` or watches `fd()` in its own poll loop.
#pragma once

#include <chrono>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

class EventFd {
public:
    EventFd();  // throws std::system_error when the system refuses one

    // Adds one to the counter; never blocks.
    void signal() const noexcept;
    // Waits until signalled or `timeout` passes; returns the signals taken
    // (0 on time-out) and resets the counter.
    unsigned long long wait(std::chrono::milliseconds timeout) const;
    // Takes pending signals without waiting.
    unsigned long long consume() const noexcept;
    int fd() const { return fd_.get(); }

private:
    FileDescriptor fd_;
};

}  // namespace sorven
