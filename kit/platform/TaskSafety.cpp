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
    MutexLock lock(mutex_);
    return alive_;
}

bool TaskSafetyFlag::enter() {
    MutexLock lock(mutex_);
    if (!alive_) return false;
    ++running_;
    tlsRunning.push_back(this);
    return true;
}

void TaskSafetyFlag::leave() {
    tlsRunning.pop_back();
    MutexLock lock(mutex_);
    --running_;
    idle_.notifyAll();
}

void TaskSafetyFlag::kill() {
    const auto ownRuns = static_cast<int>(std::count(tlsRunning.begin(), tlsRunning.end(), this));
    MutexLock lock(mutex_);
    alive_ = false;
    while (running_ > ownRuns) idle_.wait(mutex_);
}

}  // namespace sorven
