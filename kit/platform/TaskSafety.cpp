#include "kit/platform/TaskSafety.h"

#include <algorithm>
#include <vector>

namespace sorven {

namespace {
// The flags whose tasks the calling thread is running (nested runs allowed),
// so an owner destroyed from inside its own task does not wait for itself.
thread_local std::vector<const TaskSafetyFlag*> tlsRunning;
}  // namespace

bool TaskSafetyFlag::isAlive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

bool TaskSafetyFlag::enter() {
    std::lock_guard lock(mutex_);
    if (!alive_) return false;
    ++running_;
    tlsRunning.push_back(this);
    return true;
}

void TaskSafetyFlag::leave() {
    tlsRunning.pop_back();
    std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
}

void TaskSafetyFlag::kill() {
    const auto ownRuns = static_cast<int>(std::count(tlsRunning.begin(), tlsRunning.end(), this));
    std::unique_lock lock(mutex_);
    alive_ = false;
    idle_.wait(lock, [&] { return running_ <= ownRuns; });
}

}  // namespace sorven
