#include "kit/platform/ThreadQueue.h"

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <map>

#include "kit/platform/ConditionVariable.h"

namespace sorven {

struct ThreadQueue::State {
    Mutex mutex;
    ConditionVariable wake;
    std::deque<Task> tasks SORVEN_GUARDED_BY(mutex);
    struct Delayed {
        Task task;
        std::shared_ptr<CancelFlag> flag;
    };
    std::multimap<std::pair<Instant, std::uint64_t>, Delayed> delayed SORVEN_GUARDED_BY(mutex);
    std::uint64_t sequence SORVEN_GUARDED_BY(mutex) = 0;
    bool stopping SORVEN_GUARDED_BY(mutex) = false;
    Pending pending SORVEN_GUARDED_BY(mutex) = Pending::run;
    ThreadQueue* owner SORVEN_GUARDED_BY(mutex) = nullptr;  // cleared when the object goes before its thread
    Mutex joinMutex;                                        // one caller joins or detaches the thread

    void run();
};

namespace {
thread_local ThreadQueue::State* tlsState = nullptr;

std::string threadName(const std::string& label) {
    constexpr std::string_view prefix = "co.sorven.";
    std::string_view name = label;
    if (name.substr(0, prefix.size()) == prefix && name.size() > prefix.size()) name.remove_prefix(prefix.size());
    return std::string(name.substr(0, 15));
}

std::chrono::steady_clock::time_point steadyTime(Instant instant) {
    // Both read CLOCK_MONOTONIC.
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(instant.time_since_epoch()));
}
}  // namespace

void ThreadQueue::State::run() {
    MutexLock lock(mutex);
    while (true) {
        // Delayed tasks that came due join the ordinary queue in due order.
        const auto now = MonotonicTime::now();
        while (!stopping && !delayed.empty() && delayed.begin()->first.first <= now) {
            auto node = delayed.extract(delayed.begin());
            tasks.push_back([flag = std::move(node.mapped().flag), t = std::move(node.mapped().task)]() mutable {
                if (!flag || !flag->isCancelled()) t();
            });
        }
        if (!tasks.empty()) {
            Task task = std::move(tasks.front());
            tasks.pop_front();
            if (stopping && pending == Pending::drop) continue;
            lock.unlock();
            task();
            task = nullptr;  // what it captured is released here, outside the lock
            lock.lock();
            continue;
        }
        if (stopping) break;
        if (delayed.empty())
            wake.wait(mutex);
        else
            wake.waitUntil(mutex, steadyTime(delayed.begin()->first.first));
    }
    // Delayed tasks not yet due are dropped, released on this thread.
    auto dropped = std::move(delayed);
    lock.unlock();
    dropped.clear();
}

ThreadQueue::ThreadQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    {
        MutexLock lock(state_->mutex);
        state_->owner = this;
    }
    thread_ = std::thread([state = state_, name = threadName(label_)] {
        tlsState = state.get();
        pthread_setname_np(pthread_self(), name.c_str());
        state->run();
    });
}

ThreadQueue::~ThreadQueue() {
    stop(Pending::run);
    MutexLock lock(state_->mutex);
    state_->owner = nullptr;
}

ThreadQueue* ThreadQueue::current() {
    if (!tlsState) return nullptr;
    MutexLock lock(tlsState->mutex);
    return tlsState->owner;
}

bool ThreadQueue::isCurrent() const { return tlsState == state_.get(); }

const Clock& ThreadQueue::clock() const { return HostClock::shared(); }

bool ThreadQueue::isStopped() const {
    MutexLock lock(state_->mutex);
    return state_->stopping;
}

void ThreadQueue::post(Task task) { enqueue(std::move(task)); }

bool ThreadQueue::enqueue(Task task) {
    // Woken under the lock: once a poster lets go of it, the queue may be
    // stopped and its state gone with the last owner.
    MutexLock lock(state_->mutex);
    if (state_->stopping) return false;
    state_->tasks.push_back(std::move(task));
    state_->wake.notifyOne();
    return true;
}

void ThreadQueue::postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag) {
    // Woken under the lock, as in enqueue.
    MutexLock lock(state_->mutex);
    if (state_->stopping) return;
    const auto due = MonotonicTime::now() + std::max(delay, Duration::zero());
    state_->delayed.emplace(std::make_pair(due, state_->sequence++), State::Delayed{std::move(task), std::move(flag)});
    state_->wake.notifyOne();
}

void ThreadQueue::stop(Pending pending) {
    {
        MutexLock lock(state_->mutex);
        if (!state_->stopping) {
            state_->stopping = true;
            state_->pending = pending;
        }
    }
    state_->wake.notifyOne();
    MutexLock join(state_->joinMutex);
    if (!thread_.joinable()) return;
    if (isCurrent())
        thread_.detach();  // a task stops its own queue: the thread ends on its own
    else
        thread_.join();
}

}  // namespace sorven
