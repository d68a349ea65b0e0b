// A condition variable that waits on a `Mutex` (kit/platform/Mutex.h), so
// the waiting code keeps the analysis' view of the lock: it is held before
// and after each wait. The condition is tested in a loop by the caller, in
// the function that holds the lock, where the analysis checks it:
//
//     MutexLock lock(mutex_);
//     while (!done_) changed_.wait(mutex_);
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kit/platform/Mutex.h"

namespace sorven {

class ConditionVariable {
public:
    void notifyOne() noexcept { cv_.notify_one(); }
    void notifyAll() noexcept { cv_.notify_all(); }

    // Gives `mutex` up until notified (or woken spuriously), then takes it again.
    void wait(Mutex& mutex) SORVEN_REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        mutex.owner_.given();
        cv_.wait(lock);
        mutex.owner_.taken();
        lock.release();
    }
    // As `wait`, at most until `deadline`; false once it has passed.
    template <class Clock, class Duration>
    bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) SORVEN_REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        mutex.owner_.given();
        const bool notified = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
        mutex.owner_.taken();
        lock.release();
        return notified;
    }
    template <class Rep, class Period>
    bool waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) SORVEN_REQUIRES(mutex) {
        return waitUntil(mutex, std::chrono::steady_clock::now() + timeout);
    }

private:
    std::condition_variable cv_;
};

}  // namespace sorven
