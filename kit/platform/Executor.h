// Where work runs. A serial executor runs one task at a time in the order they
// were posted; `isCurrent` tells whether the calling thread is running it, so
// state owned by an executor can assert it is touched only there.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "kit/platform/Clock.h"
#include "kit/platform/Task.h"
#include "kit/platform/ThreadAnnotations.h"

// In the application (compiled with SORVEN_APPLICATION_CODE) a task reaches
// the main loop only through runOnMain (app/model/shared/RunOnMain.h), which
// drops it once its owner is gone: there, under clang, posting by hand to an
// executor that may be the main loop does not compile. Work for a worker goes
// to a `WorkQueue`, which is never the main loop; delayed posts are timers.
#if defined(SORVEN_APPLICATION_CODE) && defined(__clang__)
#define SORVEN_NO_MAIN_HOP_BY_HAND                                             \
    __attribute__((                                                            \
        unavailable("the application reaches its main loop through runOnMain " \
                    "(app/model/shared/RunOnMain.h); work for a worker goes to a WorkQueue")))
// A timer of no delay is a post by another name: there, under clang, one
// written with a delay the compiler can see to be zero does not compile.
#define SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(delay)                                                          \
    __attribute__((diagnose_if(delay <= ::sorven::Duration::zero(),                                      \
                               "a timer of no delay is a hop to the main loop: the application "         \
                               "reaches its main loop through runOnMain (app/model/shared/RunOnMain.h)", \
                               "error")))
#else
#define SORVEN_NO_MAIN_HOP_BY_HAND
#define SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(delay)
#endif

namespace sorven {

namespace reactive_detail {
class TimedPost;
}

// What only runOnMain (app/model/shared/RunOnMain.h) and the publishers'
// receiveOn and timed operators, whose deliveries end with their
// subscription, can make, to post to an executor that may be the main loop.
class MainHopKey {
    friend class RunOnMainDoor;
    friend class reactive_detail::TimedPost;
    MainHopKey() = default;
};

// Shared flag through which a scheduled task is called off. Cancelling after
// the task started has no effect on that run.
class CancelFlag {
public:
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

// An executor is also what the thread-safety analysis calls a capability:
// state it owns is `SORVEN_GUARDED_BY` it and a function that runs on it
// `SORVEN_RUN_ON` it (kit/platform/ThreadAnnotations.h), and
// `SORVEN_DCHECK_RUN_ON` (kit/platform/Check.h) is what lets the analysis
// take the caller as on it.
class SORVEN_CAPABILITY("queue") Executor {
public:
    virtual ~Executor() = default;

    // Runs `task` soon, after everything posted before it.
    virtual void post(Task task) SORVEN_NO_MAIN_HOP_BY_HAND = 0;
    // The same, for runOnMain in the application.
    void post(MainHopKey, Task task);
    // Runs `task` once `delay` has passed on this executor's clock, unless
    // `flag` (when given) was cancelled first.
    virtual void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr)
        SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(delay) = 0;
    // True while the calling thread is running a task of this executor.
    virtual bool isCurrent() const = 0;
    virtual const Clock& clock() const = 0;
    // The executor's name, for diagnostics ("co.sorven.<Component>...").
    virtual std::string label() const { return {}; }
};

// An executor that is never the main loop (a serial queue, a thread, a
// test's virtual clock): the application posts its work here.
class WorkQueue : public Executor {
public:
    void post(Task task) override = 0;
};

}  // namespace sorven
