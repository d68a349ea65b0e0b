// The process's main queue. It runs on whichever thread pumps it: the Qt event
// loop in the application (through the wake-up hook), the host thread in the
// plug-ins, `runUntil` in tests and tools. Posting from any thread is safe.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Executor.h"

namespace sorven {

class MainLoop final : public Executor {
public:
    static MainLoop& shared();

    void post(Task task) SORVEN_NO_MAIN_HOP_BY_HAND override;
    void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr)
        SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(delay) override;
    bool isCurrent() const override;
    const Clock& clock() const override;

    // Runs queued tasks on the calling thread until `done` returns true or
    // `timeout` passes; returns whether `done` became true.
    bool runUntil(const std::function<bool()>& done, Duration timeout);
    // Runs queued tasks on the calling thread for `duration`.
    void runFor(Duration duration);
    // Runs what is queued now (and what those tasks queue) without waiting.
    // The application calls this from its event loop after a wake-up.
    void processPending();

    // Called (from any thread) whenever a task is queued; lets another event
    // loop schedule `processPending` on its own thread. Once this returns,
    // the previous handler is not running and is never called again, so its
    // loop may go away.
    void setWakeupHandler(std::function<void()> handler);

    // For the scope's life the calling thread counts as running this loop.
    // The application's Qt loop holds one on its thread: it pumps this loop
    // through the wake-up hook, so what it dispatches itself (input, timers,
    // window events) is already serialized with the tasks posted here and
    // may call what must run on the main queue.
    class HostScope {
    public:
        HostScope();
        ~HostScope();
        HostScope(const HostScope&) = delete;
        HostScope& operator=(const HostScope&) = delete;
    };

private:
    MainLoop() = default;
    // Runs the next task, with the lock given up while it runs.
    bool runOne() SORVEN_REQUIRES(mutex_);

    mutable Mutex mutex_;
    ConditionVariable cv_;
    std::deque<Task> tasks_ SORVEN_GUARDED_BY(mutex_);
    // Held while the handler runs, apart from `mutex_`: a handler may take
    // its own loop's locks, which must never wait on the task queue's.
    Mutex wakeupMutex_;
    std::function<void()> wakeup_ SORVEN_GUARDED_BY(wakeupMutex_);
};

}  // namespace sorven
