#include "kit/platform/DispatchQueue.h"

#include <condition_variable>
#include <vector>

#include "kit/platform/Uuid.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {
// Queues the calling thread is running, innermost last (a sync inside a task
// nests queues on one thread).
thread_local std::vector<const DispatchQueue::State*> tlsRunning;

struct RunningScope {
    explicit RunningScope(const DispatchQueue::State* s) { tlsRunning.push_back(s); }
    ~RunningScope() { tlsRunning.pop_back(); }
};
}  // namespace

struct DispatchQueue::State : std::enable_shared_from_this<DispatchQueue::State> {
    std::string label;
    const DispatchQueue* owner = nullptr;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Task> tasks;
    bool busy = false;  // a drain or a sync holds the queue

    // Runs queued tasks on a pool thread until the queue is empty. Each task
    // runs with the lock released so it may post to this queue again.
    void drain() {
        RunningScope scope(this);
        std::unique_lock lock(mutex);
        for (int batch = 0; !tasks.empty() && batch < 64; ++batch) {
            Task task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
        if (!tasks.empty()) {
            // Yield the pool thread so one busy queue cannot starve the others.
            lock.unlock();
            WorkerPool::shared().post([self = shared_from_this()] { self->drain(); });
            return;
        }
        busy = false;
        idle.notify_all();
    }

    void enqueue(Task task) {
        std::unique_lock lock(mutex);
        tasks.push_back(std::move(task));
        if (busy) return;
        busy = true;
        lock.unlock();
        WorkerPool::shared().post([self = shared_from_this()] { self->drain(); });
    }
};

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->label = label_;
    state_->owner = this;
}

DispatchQueue::~DispatchQueue() {
    // Tasks already queued still run (they hold the state); the owner pointer
    // goes so `current()` never hands out a dead queue.
    std::lock_guard lock(state_->mutex);
    state_->owner = nullptr;
}

std::string DispatchQueue::uniqueLabel(std::string_view prefix) { return std::string(prefix) + "." + makeUuidString(); }

void DispatchQueue::post(Task task) { state_->enqueue(std::move(task)); }

void DispatchQueue::dispatch(Task task) {
    // Held for the whole call: the task may release the last owner of this queue.
    std::shared_ptr<State> state = state_;
    std::unique_lock lock(state->mutex);
    if (state->busy || !state->tasks.empty()) {
        lock.unlock();
        state->enqueue(std::move(task));
        return;
    }
    state->busy = true;
    lock.unlock();
    {
        RunningScope scope(state.get());
        task();
        task = nullptr;
    }
    lock.lock();
    if (!state->tasks.empty()) {
        lock.unlock();
        WorkerPool::shared().post([state] { state->drain(); });
        return;
    }
    state->busy = false;
    state->idle.notify_all();
}

void DispatchQueue::postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag) {
    std::weak_ptr<State> weak = state_;
    WorkerPool::shared().after(delay, flag, [weak, flag, t = std::move(task)]() mutable {
        auto state = weak.lock();
        if (!state) return;
        state->enqueue([flag, t = std::move(t)]() mutable {
            if (!flag || !flag->isCancelled()) t();
        });
    });
}

bool DispatchQueue::isCurrent() const {
    for (auto* s : tlsRunning)
        if (s == state_.get()) return true;
    return false;
}

const DispatchQueue* DispatchQueue::current() { return tlsRunning.empty() ? nullptr : tlsRunning.back()->owner; }

const Clock& DispatchQueue::clock() const { return HostClock::shared(); }

void DispatchQueue::runSync(const std::function<void()>& body) {
    if (isCurrent()) {
        body();
        return;
    }
    auto& s = *state_;
    // Take the queue once it is idle and everything queued before has run;
    // running on the caller's thread keeps pool threads free (no starvation
    // when many threads sync at once).
    std::unique_lock lock(s.mutex);
    while (s.busy || !s.tasks.empty()) {
        if (!s.busy) {
            s.busy = true;
            lock.unlock();
            s.drain();
            lock.lock();
            continue;
        }
        s.idle.wait(lock);
    }
    s.busy = true;
    lock.unlock();
    {
        RunningScope scope(&s);
        body();
    }
    lock.lock();
    if (!s.tasks.empty()) {
        lock.unlock();
        WorkerPool::shared().post([self = state_] { self->drain(); });
        return;
    }
    s.busy = false;
    s.idle.notify_all();
}

GlobalQueue& GlobalQueue::shared() {
    static GlobalQueue queue;
    return queue;
}

void GlobalQueue::post(Task task) { WorkerPool::shared().post(std::move(task)); }

void GlobalQueue::postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag) {
    WorkerPool::shared().after(delay, std::move(flag), std::move(task));
}

const Clock& GlobalQueue::clock() const { return HostClock::shared(); }

}  // namespace sorven
