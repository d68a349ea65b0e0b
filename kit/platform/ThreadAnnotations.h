// What a lock guards, said to the compiler. Under clang, `-Wthread-safety`
// (an error in this build) then refuses a read or write of a guarded member
// without its mutex, a call to a function that needs a lock without it, and
// a lock taken twice or never released. Other compilers ignore them.
//
//     Mutex mutex_;
//     std::deque<Task> tasks_ SORVEN_GUARDED_BY(mutex_);
//     void drainLocked() SORVEN_REQUIRES(mutex_);   // called with the lock held
//     void stop() SORVEN_EXCLUDES(mutex_);          // takes it itself
//
// State owned by a queue (an Executor) rather than a mutex is guarded by the
// queue the same way: the executor is the capability, a function that runs
// on it says `SORVEN_RUN_ON`, and `SORVEN_DCHECK_RUN_ON` (kit/platform/Check.h)
// at the top of a task posted there is what holds it:
//
//     std::shared_ptr<DispatchQueue> queue_;
//     int pending_ SORVEN_GUARDED_BY(*queue_) = 0;
//     void drain() SORVEN_RUN_ON(*queue_);
//     queue_->post([this] { SORVEN_DCHECK_RUN_ON(*queue_); drain(); });
#pragma once

#if defined(__clang__)
#define SORVEN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SORVEN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a mutex).
#define SORVEN_CAPABILITY(name) SORVEN_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their scope.
#define SORVEN_SCOPED_CAPABILITY SORVEN_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define SORVEN_GUARDED_BY(x) SORVEN_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose pointee is read or written only with the lock held.
#define SORVEN_PT_GUARDED_BY(x) SORVEN_THREAD_ANNOTATION(pt_guarded_by(x))
// Locks taken in this order, never the other way round.
#define SORVEN_ACQUIRED_BEFORE(...) SORVEN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define SORVEN_ACQUIRED_AFTER(...) SORVEN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A function called with the lock held, which it leaves held.
#define SORVEN_REQUIRES(...) SORVEN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that runs on the executor that owns the state it touches.
#define SORVEN_RUN_ON(...) SORVEN_REQUIRES(__VA_ARGS__)
// A function that must not be called with the lock held (it takes it).
#define SORVEN_EXCLUDES(...) SORVEN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes, tries or gives up the lock for its caller.
#define SORVEN_ACQUIRE(...) SORVEN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define SORVEN_TRY_ACQUIRE(...) SORVEN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define SORVEN_RELEASE(...) SORVEN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that checks at run time that the lock is held; after it the
// analysis takes it as held (for a lambda run under its caller's lock).
#define SORVEN_ASSERT_CAPABILITY(x) SORVEN_THREAD_ANNOTATION(assert_capability(x))
// A function returning a reference to the lock.
#define SORVEN_RETURN_CAPABILITY(x) SORVEN_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis skips: only the lock types themselves, each with why.
#define SORVEN_NO_THREAD_SAFETY_ANALYSIS SORVEN_THREAD_ANNOTATION(no_thread_safety_analysis)
