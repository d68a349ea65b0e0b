// A labelled serial queue on the shared worker pool. Tasks run one at a time
// in posting order, on whichever pool thread is free. `sync` takes its turn
// like a posted task (behind what was queued before it, ahead of what comes
// after) but runs its body on the calling thread, so no pool thread is
// parked while it waits; it runs inline when the caller is already running
// this queue. It never waits for the queue to become empty, which a queue
// kept busy may never be.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/platform/Executor.h"

namespace sorven {

class DispatchQueue final : public WorkQueue {
public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue() override;
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // A label of the form "co.sorven.<component>.<purpose>.<UUID>".
    static std::string uniqueLabel(std::string_view prefix);

    // Runs `task` at once on the calling thread when the queue is idle with
    // nothing queued, otherwise queues it like `post`; never waits. For work
    // arriving on a pool thread (socket completions) that would otherwise
    // wake a second thread just to run it.
    void dispatch(Task task);
    // Runs `body` on this queue and waits for it, returning its result: on
    // the calling thread once everything queued before the call has run,
    // inline when the caller is already on the queue. Tasks posted after the
    // call wait until the body has returned. For the few callers that must
    // wait for a result or an ordering; a plain setter posts instead.
    template <class F>
    std::invoke_result_t<F&> sync(F&& body) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            runSync([&] { body(); });
        } else {
            std::optional<R> result;
            runSync([&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

    void post(Task task) override;
    void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr) override;
    bool isCurrent() const override;
    const Clock& clock() const override;
    std::string label() const override { return label_; }

    // The queue running on the calling thread, if any (innermost).
    static const DispatchQueue* current();

    // How many tasks and synchronous calls wait for their turn, not counting
    // the one running; for diagnostics.
    std::size_t pendingCount() const;

    struct State;  // shared with pending timers, so a late timer never touches a dead queue

private:
    void runSync(const std::function<void()>& body);

    std::string label_;
    std::shared_ptr<State> state_;
};

// The global concurrent queue: tasks run on the worker pool in parallel.
class GlobalQueue final : public WorkQueue {
public:
    static GlobalQueue& shared();
    void post(Task task) override;
    void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr) override;
    bool isCurrent() const override { return false; }
    const Clock& clock() const override;
};

}  // namespace sorven
