// The project's mutexes, which the compiler's thread-safety analysis
// understands (the standard library's carry no annotations): a member
// guarded by one is declared `SORVEN_GUARDED_BY` it
// (kit/platform/ThreadAnnotations.h), and a read without the lock does not
// compile under clang.
//
//     mutable Mutex mutex_;
//     int count_ SORVEN_GUARDED_BY(mutex_) = 0;
//     int count() const {
//         MutexLock lock(mutex_);
//         return count_;
//     }
//
// `MutexLock` may give the lock up and take it again within its scope
// (`unlock()`, `lock()`), as around a callback that must run unlocked. A
// condition variable waits on a `Mutex`: kit/platform/ConditionVariable.h.
#pragma once

#include <mutex>

#include "kit/platform/ThreadAnnotations.h"

namespace sorven {

class ConditionVariable;

class SORVEN_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() SORVEN_ACQUIRE() { mutex_.lock(); }
    void unlock() SORVEN_RELEASE() { mutex_.unlock(); }
    bool tryLock() SORVEN_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    // For a lambda that runs under its caller's lock, which the analysis
    // cannot follow into it; checks nothing at run time.
    void assertHeld() const SORVEN_ASSERT_CAPABILITY(this) {}

private:
    friend class ConditionVariable;
    std::mutex mutex_;
};

// For the few places that take a lock again on a thread already holding it
// (an announcement that calls back into its announcer). The analysis still
// refuses to take it twice within one function.
class SORVEN_CAPABILITY("mutex") RecursiveMutex {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() SORVEN_ACQUIRE() { mutex_.lock(); }
    void unlock() SORVEN_RELEASE() { mutex_.unlock(); }
    bool tryLock() SORVEN_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    void assertHeld() const SORVEN_ASSERT_CAPABILITY(this) {}

private:
    std::recursive_mutex mutex_;
};

template <class M>
class SORVEN_SCOPED_CAPABILITY BasicMutexLock {
public:
    explicit BasicMutexLock(M& mutex) SORVEN_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~BasicMutexLock() SORVEN_RELEASE() {
        if (held_) mutex_.unlock();
    }
    BasicMutexLock(const BasicMutexLock&) = delete;
    BasicMutexLock& operator=(const BasicMutexLock&) = delete;

    void unlock() SORVEN_RELEASE() {
        held_ = false;
        mutex_.unlock();
    }
    void lock() SORVEN_ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

private:
    M& mutex_;
    bool held_ = true;
};

using MutexLock = BasicMutexLock<Mutex>;
using RecursiveMutexLock = BasicMutexLock<RecursiveMutex>;

}  // namespace sorven
