// An Asio executor that runs completion handlers on a DispatchQueue. Socket
// operations bound to it complete on the queue that owns the connection, so
// the socket, its buffers and the published state are all touched from one
// serial queue and no separate strand is needed. A completion runs right on
// the pool thread that received it when the queue is idle (no second thread
// is woken for it), and waits its turn in the queue otherwise.
#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <type_traits>
#include <utility>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

class QueueExecutor {
public:
    // Keeps the queue alive: a completion still on its way when the queue's
    // owner goes must have somewhere to run. Prefer this form.
    explicit QueueExecutor(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}
    // Refers to a queue that the caller keeps alive until every operation
    // bound to this executor has completed.
    explicit QueueExecutor(DispatchQueue& queue) : queue_(std::shared_ptr<DispatchQueue>(), &queue) {}

    template <class F>
    void execute(F&& f) const {
        queue_->dispatch([f = std::decay_t<F>(std::forward<F>(f))]() mutable { std::move(f)(); });
    }

    asio::execution_context& query(asio::execution::context_t) const noexcept { return WorkerPool::shared().context(); }
    static constexpr asio::execution::blocking_t::possibly_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.possibly;
    }

    DispatchQueue& queue() const { return *queue_; }

    friend bool operator==(const QueueExecutor& a, const QueueExecutor& b) noexcept {
        return a.queue_.get() == b.queue_.get();
    }
    friend bool operator!=(const QueueExecutor& a, const QueueExecutor& b) noexcept { return !(a == b); }

private:
    std::shared_ptr<DispatchQueue> queue_;
};

static_assert(asio::execution::is_executor<QueueExecutor>::value);

}  // namespace sorven
