// The one Asio io_context of the process and the threads that run it. Every
// queue, timer and socket of the library is driven from here.
#pragma once

#include <asio/io_context.hpp>
#include <memory>

#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Task.h"

namespace sorven {

class WorkerPool {
public:
    static WorkerPool& shared();

    asio::io_context& context() { return context_; }
    void post(Task task);
    // Calls `fire` on a pool thread after `delay` unless `flag` is cancelled.
    void after(Duration delay, std::shared_ptr<CancelFlag> flag, Task fire);

private:
    WorkerPool();
    ~WorkerPool();
    asio::io_context context_;
    struct Threads;
    std::unique_ptr<Threads> threads_;
};

}  // namespace sorven
