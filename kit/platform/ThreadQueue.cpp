#include "kit/platform/ThreadQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace sorven {

struct ThreadQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    struct Delayed {
        Task task;
        std::shared_ptr<CancelFlag> flag;
    };
    std::multimap<std::pair<Instant, std::uint64_t>, Delayed> delayed;
    std::uint64_t sequence = 0;
    bool stopping = false;
    Pending pending = Pending::run;
    ThreadQueue* owner = nullptr;  // cleared when the object goes before its thread
    std::mutex joinMutex;          // one caller joins or detaches the thread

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
    std::unique_lock lock(mutex);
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
            wake.wait(lock);
        else
            wake.wait_until(lock, steadyTime(delayed.begin()->first.first));
    }
    // Delayed tasks not yet due are dropped, released on this thread.
    auto dropped = std::move(delayed);
    lock.unlock();
    dropped.clear();
}

ThreadQueue::ThreadQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->owner = this;
    thread_ = std::thread([state = state_, name = threadName(label_)] {
        tlsState = state.get();
        pthread_setname_np(pthread_self(), name.c_str());
        state->run();
    });
}

ThreadQueue::~ThreadQueue() {
    stop(Pending::run);
    std::lock_guard lock(state_->mutex);
    state_->owner = nullptr;
}

ThreadQueue* ThreadQueue::current() {
    if (!tlsState) return nullptr;
    std::lock_guard lock(tlsState->mutex);
    return tlsState->owner;
}

bool ThreadQueue::isCurrent() const { return tlsState == state_.get(); }

const Clock& ThreadQueue::clock() const { return HostClock::shared(); }

bool ThreadQueue::isStopped() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

void ThreadQueue::post(Task task) { enqueue(std::move(task)); }

bool ThreadQueue::enqueue(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return false;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
    return true;
}

void ThreadQueue::postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        const auto due = MonotonicTime::now() + std::max(delay, Duration::zero());
        state_->delayed.emplace(std::make_pair(due, state_->sequence++),
                                State::Delayed{std::move(task), std::move(flag)});
    }
    state_->wake.notify_one();
}

void ThreadQueue::stop(Pending pending) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping) {
            state_->stopping = true;
            state_->pending = pending;
        }
    }
    state_->wake.notify_one();
    std::lock_guard join(state_->joinMutex);
    if (!thread_.joinable()) return;
    if (isCurrent())
        thread_.detach();  // a task stops its own queue: the thread ends on its own
    else
        thread_.join();
}

}  // namespace sorven
