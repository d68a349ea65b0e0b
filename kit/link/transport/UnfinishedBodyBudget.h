// The memory every link of a process may hold, together, for message bodies
// that are still arriving. A peer decides how long a body it announces is; it
// must not decide how much of this process it occupies. A reader takes its
// share from the budget before it grows a buffer for a large body and gives it
// back once the body is complete (or the link is gone); when the budget is
// spent, the link asking for more is dropped instead of the process growing.
//
// Safe from any thread.
#pragma once

#include <atomic>
#include <cstddef>

namespace sorven {

class UnfinishedBodyBudget {
public:
    static constexpr std::size_t defaultLimit = std::size_t{256} << 20;

    explicit UnfinishedBodyBudget(std::size_t limit) : limit_(limit) {}
    UnfinishedBodyBudget(const UnfinishedBodyBudget&) = delete;
    UnfinishedBodyBudget& operator=(const UnfinishedBodyBudget&) = delete;

    // The process's budget. Only composition roots reach it here; every
    // link below them is handed the budget it draws on.
    static UnfinishedBodyBudget& shared();

    // Takes `bytes` from the budget; false (and nothing taken) when that
    // would overspend it.
    bool tryAcquire(std::size_t bytes) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ || used > limit_ - bytes) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }
    void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::size_t used() const { return used_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

}  // namespace sorven
