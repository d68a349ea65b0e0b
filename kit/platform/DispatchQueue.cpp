#include "kit/platform/DispatchQueue.h"

#include <atomic>
#include <vector>

#include "kit/platform/ConditionVariable.h"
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
    // A synchronous caller's place in the queue. When the queue reaches it,
    // the queue is handed to that caller (`busy` stays set), who runs its
    // body on its own thread and then lets the queue go on.
    struct Turn {
        ConditionVariable granted;
        bool isGranted = false;
    };
    // A posted task, or a synchronous caller's turn.
    struct Entry {
        Task task;
        Turn* turn = nullptr;
    };

    std::string label;
    // Read by `current()` on the queue's own thread while the queue may be
    // destroyed on another.
    std::atomic<const DispatchQueue*> owner = nullptr;
    mutable Mutex mutex;
    std::deque<Entry> tasks SORVEN_GUARDED_BY(mutex);
    bool busy SORVEN_GUARDED_BY(mutex) = false;  // a drain, a dispatch or a synchronous caller holds the queue

    // Runs queued tasks on a pool thread until the queue is empty or a
    // synchronous caller's turn comes. Each task runs with the lock released
    // so it may post to this queue again.
    void drain() {
        RunningScope scope(this);
        MutexLock lock(mutex);
        for (int batch = 0; !tasks.empty() && !tasks.front().turn && batch < 64; ++batch) {
            Task task = std::move(tasks.front().task);
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
        // After a batch the pool thread is yielded, so one busy queue cannot
        // starve the others.
        if (passOn()) {
            lock.unlock();
            startDrain();
        }
    }

    void enqueue(Task task) {
        MutexLock lock(mutex);
        tasks.push_back({std::move(task), nullptr});
        if (busy) return;
        busy = true;
        lock.unlock();
        startDrain();
    }

    void startDrain() {
        WorkerPool::shared().post([self = shared_from_this()] { self->drain(); });
    }

    // Called by whoever holds the queue once it is done: the queue goes
    // idle, to the synchronous caller whose turn is next, or to a new drain
    // for the tasks queued meanwhile (true: start it once the lock is given up).
    bool passOn() SORVEN_REQUIRES(mutex) {
        if (tasks.empty()) {
            busy = false;
            return false;
        }
        if (Turn* turn = tasks.front().turn) {
            tasks.pop_front();
            turn->isGranted = true;
            // Still under the lock: the caller cannot see its turn granted
            // and leave (ending the turn) before this returns.
            turn->granted.notifyOne();
            return false;
        }
        return true;
    }
};

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->label = label_;
    state_->owner = this;
}

DispatchQueue::~DispatchQueue() {
    // Tasks already queued still run (they hold the state); the owner pointer
    // goes so `current()` never hands out a dead queue.
    MutexLock lock(state_->mutex);
    state_->owner = nullptr;
}

std::string DispatchQueue::uniqueLabel(std::string_view prefix) { return std::string(prefix) + "." + makeUuidString(); }

void DispatchQueue::post(Task task) { state_->enqueue(std::move(task)); }

void DispatchQueue::dispatch(Task task) {
    // Held for the whole call: the task may release the last owner of this queue.
    std::shared_ptr<State> state = state_;
    MutexLock lock(state->mutex);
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
    if (state->passOn()) {
        lock.unlock();
        state->startDrain();
    }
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

const DispatchQueue* DispatchQueue::current() { return tlsRunning.empty() ? nullptr : tlsRunning.back()->owner.load(); }

const Clock& DispatchQueue::clock() const { return HostClock::shared(); }

std::size_t DispatchQueue::pendingCount() const {
    MutexLock lock(state_->mutex);
    return state_->tasks.size();
}

void DispatchQueue::runSync(const std::function<void()>& body) {
    if (isCurrent()) {
        body();
        return;
    }
    // Held for the whole call, as in `dispatch`.
    std::shared_ptr<State> state = state_;
    MutexLock lock(state->mutex);
    if (state->busy) {
        // Behind what is queued now: the queue hands itself over once
        // everything before has run, however much is posted meanwhile.
        State::Turn turn;
        state->tasks.push_back({nullptr, &turn});
        while (!turn.isGranted) turn.granted.wait(state->mutex);
    } else {
        state->busy = true;
    }
    lock.unlock();
    // Running on the caller's thread keeps pool threads free (no starvation
    // when many threads sync at once); the queue goes on even if the body
    // throws.
    struct PassOn {
        State& state;
        ~PassOn() {
            MutexLock lock(state.mutex);
            if (state.passOn()) {
                lock.unlock();
                state.startDrain();
            }
        }
    } passOn{*state};
    RunningScope scope(state.get());
    body();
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
