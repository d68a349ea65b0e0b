/*
 * Runs posted and delayed tasks on a few detached threads that share one io_context. The work
 * guard keeps run() from returning while the context has nothing to do. Tasks may overlap, so
 * callers that need an order must arrange it themselves.
 */
#include "kit/platform/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <thread>
#include <vector>

namespace sorven {

struct WorkerPool::Threads {
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::vector<std::thread> threads;
};

WorkerPool& WorkerPool::shared() {
    // Never destroyed: queues and timers may still post while statics of other
    // translation units are torn down at exit.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() {
    // hardware_concurrency() may return 0 when the count is unknown, which gives 2 threads here;
    // 16 gives 8.
    const std::size_t threadCount = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    threads_ = std::make_unique<Threads>(Threads{asio::make_work_guard(context_), {}});
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_->threads.emplace_back([this, i] {
            auto name = "co.sorven.pool." + std::to_string(i);
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            context_.run();
        });
        threads_->threads.back().detach();
    }
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::post(Task task) {
    // Task is move-only, so a shared_ptr holds it and the handler stays copyable.
    asio::post(context_, [t = std::make_shared<Task>(std::move(task))] { (*t)(); });
}

void WorkerPool::after(Duration delay, std::shared_ptr<CancelFlag> flag, Task fire) {
    auto timer =
        std::make_shared<asio::steady_timer>(context_, std::chrono::duration_cast<asio::steady_timer::duration>(delay));
    // The handler owns the timer, since destroying a steady_timer cancels its wait. The flag is
    // read only on expiry, so a cancelled task is kept until then.
    timer->async_wait(
        [timer, flag = std::move(flag), t = std::make_shared<Task>(std::move(fire))](const std::error_code& ec) {
            if (ec || (flag && flag->isCancelled())) return;
            (*t)();
        });
}

}  // namespace sorven
