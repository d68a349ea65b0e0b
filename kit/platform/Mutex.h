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
//
// With the debug checks on (SORVEN_DCHECK_IS_ON) a mutex knows the thread
// that holds it, and `assertHeld()` stops the process when the caller is
// not that thread; without them it costs nothing and checks nothing.
#pragma once

#include <mutex>
#include <string_view>

#if defined(SORVEN_DCHECK_IS_ON) && SORVEN_DCHECK_IS_ON
#include <atomic>
#include <thread>
#endif

#include "kit/platform/SourceLocation.h"
#include "kit/platform/ThreadAnnotations.h"

namespace sorven {

[[noreturn]] void checkFailed(std::string_view condition, const SourceLocation& where);

class ConditionVariable;

namespace mutex_detail {

#if defined(SORVEN_DCHECK_IS_ON) && SORVEN_DCHECK_IS_ON
// The thread holding a mutex. Only that thread writes its own id or clears
// it, so the thread asking sees its own id exactly while it holds the lock.
class Owner {
public:
    void taken() { owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    void given() { owner_.store(std::thread::id(), std::memory_order_relaxed); }
    void assertCurrent(const SourceLocation& where) const {
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
            checkFailed("the calling thread holds the mutex", where);
    }

private:
    std::atomic<std::thread::id> owner_{};
};
#else
class Owner {
public:
    void taken() {}
    void given() {}
    void assertCurrent(const SourceLocation&) const {}
};
#endif

}  // namespace mutex_detail

class SORVEN_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() SORVEN_ACQUIRE() {
        mutex_.lock();
        owner_.taken();
    }
    void unlock() SORVEN_RELEASE() {
        owner_.given();
        mutex_.unlock();
    }
    bool tryLock() SORVEN_TRY_ACQUIRE(true) {
        if (!mutex_.try_lock()) return false;
        owner_.taken();
        return true;
    }
    // For a lambda that runs under its caller's lock, which the analysis
    // cannot follow into it: from here on the analysis takes the lock as
    // held, and with the debug checks on the process stops unless the
    // calling thread holds it.
    void assertHeld(const SourceLocation& where = SourceLocation::current()) const SORVEN_ASSERT_CAPABILITY(this) {
        owner_.assertCurrent(where);
    }

private:
    friend class ConditionVariable;
    std::mutex mutex_;
    mutex_detail::Owner owner_;
};

// For the few places that take a lock again on a thread already holding it
// (an announcement that calls back into its announcer). The analysis still
// refuses to take it twice within one function.
class SORVEN_CAPABILITY("mutex") RecursiveMutex {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() SORVEN_ACQUIRE() {
        mutex_.lock();
        taken();
    }
    void unlock() SORVEN_RELEASE() {
        if (--depth_ == 0) owner_.given();
        mutex_.unlock();
    }
    bool tryLock() SORVEN_TRY_ACQUIRE(true) {
        if (!mutex_.try_lock()) return false;
        taken();
        return true;
    }
    void assertHeld(const SourceLocation& where = SourceLocation::current()) const SORVEN_ASSERT_CAPABILITY(this) {
        owner_.assertCurrent(where);
    }

private:
    void taken() {
        if (depth_++ == 0) owner_.taken();
    }

    std::recursive_mutex mutex_;
    mutex_detail::Owner owner_;
    int depth_ = 0;  // how many times its holder took it; touched only by the holder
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
