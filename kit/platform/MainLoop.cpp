/*
 * Queues tasks from any thread and runs them on the thread that pumps the loop. `post` appends
 * under the lock, then wakes both a waiting `runUntil` and the host's wake-up handler; `runOne`
 * takes the front task and runs it unlocked.
 */
#include "kit/platform/MainLoop.h"

#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {
// A count rather than a flag, so pumping can nest: a task that calls `runUntil` raises it from 1
// to 2, and it is still 1 when that returns.
thread_local int tlsPumping = 0;
struct PumpScope {
    PumpScope() { ++tlsPumping; }
    ~PumpScope() { --tlsPumping; }
};
}  // namespace

MainLoop::HostScope::HostScope() { ++tlsPumping; }
MainLoop::HostScope::~HostScope() { --tlsPumping; }

MainLoop& MainLoop::shared() {
    // Never destroyed, so code that runs late in process exit can still reach it.
    static MainLoop* loop = new MainLoop();
    return *loop;
}

void MainLoop::post(Task task) {
    {
        MutexLock lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notifyAll();
    MutexLock wake(wakeupMutex_);
    if (wakeup_) wakeup_();
}

void MainLoop::postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag) {
    WorkerPool::shared().after(delay, flag, [this, flag, t = std::move(task)]() mutable {
        post([flag, t = std::move(t)]() mutable {
            // Checked again here because a cancel may come after the timer fired, while the task
            // waits in the queue.
            if (!flag || !flag->isCancelled()) t();
        });
    });
}

bool MainLoop::isCurrent() const { return tlsPumping > 0; }

const Clock& MainLoop::clock() const { return HostClock::shared(); }

void MainLoop::setWakeupHandler(std::function<void()> handler) {
    MutexLock wake(wakeupMutex_);
    wakeup_ = std::move(handler);
}

bool MainLoop::runOne() {
    if (tasks_.empty()) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    mutex_.unlock();
    {
        PumpScope scope;
        task();
        // Destroys the captures while the mutex is free and the thread still counts as current, so
        // their destructors may post.
        task = nullptr;
    }
    mutex_.lock();
    return true;
}

void MainLoop::processPending() {
    MutexLock lock(mutex_);
    // Bounded so a task that re-posts itself cannot hold the caller's loop.
    for (std::size_t n = tasks_.size() + 1024; n > 0 && runOne(); --n) {
    }
}

bool MainLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    auto deadline = MonotonicTime::now() + timeout;
    MutexLock lock(mutex_);
    while (true) {
        while (runOne()) {
            lock.unlock();
            bool finished;
            {
                PumpScope scope;
                finished = done();
            }
            lock.lock();
            if (finished) return true;
        }
        lock.unlock();
        bool finished;
        {
            PumpScope scope;
            finished = done();
        }
        lock.lock();
        if (finished) return true;
        if (MonotonicTime::now() >= deadline) return false;
        auto remaining = deadline - MonotonicTime::now();
        // Waits at most 50 ms at a time, so a `done` that turns true without a post is still
        // noticed.
        cv_.waitFor(mutex_, std::min<Duration>(remaining, std::chrono::milliseconds(50)));
    }
}

void MainLoop::runFor(Duration duration) {
    runUntil([] { return false; }, duration);
}

}  // namespace sorven
