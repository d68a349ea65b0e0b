// A serial executor that owns one thread of its own, for work bound to a
// thread: an EGL context, an FFmpeg codec context, a PipeWire client. Tasks
// run one at a time in posting order on that thread; delayed tasks run once
// their time has come, in order of their due time.
//
// The thread is named after the label (without its "co.sorven." prefix; the
// system keeps 15 bytes of a thread name).
//
// Shutdown is orderly: `stop()` (and the destructor) refuses new posts, runs
// every task posted before it (or drops them, when asked), drops delayed tasks
// not yet due, and joins the thread. Stopping from the queue's own thread
// (a task releasing its owner) finishes the running task, then the thread
// handles the rest on its own and ends. Posts after `stop()` are dropped.
//
// Thread-safe: every member may be called from any thread.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "kit/platform/Check.h"
#include "kit/platform/Executor.h"

namespace sorven {

class ThreadQueue final : public WorkQueue {
public:
    enum class Pending { run, drop };

    explicit ThreadQueue(std::string label);
    ~ThreadQueue() override;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    void post(Task task) override;
    void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr) override;
    bool isCurrent() const override;
    const Clock& clock() const override;
    std::string label() const override { return label_; }

    // Runs `body` on the queue's thread and waits for its result; runs it
    // inline when called from that thread. For the few callers that must wait
    // (setting up a context, reading back a result). The queue must not be
    // stopped.
    template <class F>
    std::invoke_result_t<F&> sync(F&& body);

    // Stops the queue as the header describes; idempotent.
    void stop(Pending pending = Pending::run);
    bool isStopped() const;

    // The thread queue the calling thread belongs to, if any.
    static ThreadQueue* current();

    struct State;  // shared with the thread, which may outlive the object when stopped from inside

private:
    bool enqueue(Task task);

    const std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

template <class F>
std::invoke_result_t<F&> ThreadQueue::sync(F&& body) {
    using R = std::invoke_result_t<F&>;
    if (isCurrent()) return body();
    std::packaged_task<R()> work([&body]() -> R { return body(); });
    auto result = work.get_future();
    const bool queued = enqueue([&work] { work(); });
    SORVEN_CHECK(queued);
    return result.get();
}

}  // namespace sorven
