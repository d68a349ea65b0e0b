// An Asio executor that runs completion handlers on a DispatchQueue. Socket
// operations bound to it complete on the queue that owns the connection, so
// the socket, its buffers and the published state are all touched from one
// serial queue and no separate strand is needed.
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
    explicit QueueExecutor(DispatchQueue& queue) : queue_(&queue) {}

    template <class F>
    void execute(F&& f) const {
        queue_->post([f = std::decay_t<F>(std::forward<F>(f))]() mutable { std::move(f)(); });
    }

    asio::execution_context& query(asio::execution::context_t) const noexcept { return WorkerPool::shared().context(); }
    static constexpr asio::execution::blocking_t::never_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }

    DispatchQueue& queue() const { return *queue_; }

    friend bool operator==(const QueueExecutor& a, const QueueExecutor& b) noexcept { return a.queue_ == b.queue_; }
    friend bool operator!=(const QueueExecutor& a, const QueueExecutor& b) noexcept { return a.queue_ != b.queue_; }

private:
    DispatchQueue* queue_;
};

static_assert(asio::execution::is_executor<QueueExecutor>::value);

}  // namespace sorven
