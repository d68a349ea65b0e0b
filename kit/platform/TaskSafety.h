// Tasks that die with their owner. An owner keeps a `ScopedTaskSafety` and
// posts work through it; once the owner is gone, what it posted is dropped
// instead of run, so a task may use `this` without holding the owner alive.
//
//     queue.post(safety_.wrap([this] { handleTick(); }));
//     connection->onState(safety_.bind([this](State s) { apply(s); }));
//
// Destroying the owner waits for a task of its own that is running on another
// thread at that moment, so no task outlives it half-way; a task that
// destroys its own owner (the last reference dropped inside it) does not wait
// for itself and must not touch the owner afterwards. Declare the
// `ScopedTaskSafety` as the owner's last member, so it goes first, before
// anything its tasks read.
#pragma once

#include <memory>
#include <utility>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Task.h"

namespace sorven {

class TaskSafetyFlag {
public:
    bool isAlive() const;

    // Runs `body` if the owner lives, counted as running so the owner's end
    // waits for it. Returns whether it ran.
    template <class F>
    bool runIfAlive(F&& body);

    // Marks the owner gone and waits for its tasks running on other threads.
    void kill();

private:
    bool enter();
    void leave();

    mutable Mutex mutex_;
    ConditionVariable idle_;
    bool alive_ SORVEN_GUARDED_BY(mutex_) = true;
    int running_ SORVEN_GUARDED_BY(mutex_) = 0;
};

class ScopedTaskSafety {
public:
    ScopedTaskSafety() : flag_(std::make_shared<TaskSafetyFlag>()) {}
    ~ScopedTaskSafety() { flag_->kill(); }
    // Ends the owner's tasks early (at the top of its destructor, before it
    // takes apart what they read); waits as the destructor would.
    void cancel() { flag_->kill(); }
    ScopedTaskSafety(const ScopedTaskSafety&) = delete;
    ScopedTaskSafety& operator=(const ScopedTaskSafety&) = delete;

    // A task that runs `body` only while the owner lives.
    template <class F>
    Task wrap(F&& body) const {
        return [flag = flag_, b = std::forward<F>(body)]() mutable { flag->runIfAlive(b); };
    }
    // A copyable callback with arguments that forwards to `body` only while
    // the owner lives; for handlers stored by others (subscriptions, sockets).
    template <class F>
    auto bind(F&& body) const {
        return [flag = flag_, b = std::forward<F>(body)](auto&&... args) mutable {
            flag->runIfAlive([&] { b(std::forward<decltype(args)>(args)...); });
        };
    }

    const std::shared_ptr<TaskSafetyFlag>& flag() const { return flag_; }

private:
    std::shared_ptr<TaskSafetyFlag> flag_;
};

template <class F>
bool TaskSafetyFlag::runIfAlive(F&& body) {
    if (!enter()) return false;
    struct Leave {
        TaskSafetyFlag* flag;
        ~Leave() { flag->leave(); }
    } leave{this};
    body();
    return true;
}

}  // namespace sorven
