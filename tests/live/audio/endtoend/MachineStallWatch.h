// Whether the machine itself runs real-time threads on time. One thread per
// CPU, pinned to it at the real-time priority of PipeWire's clients, wakes
// every millisecond and notes how late it woke. On a virtual machine whose
// CPUs the host holds up now and then, every real-time thread there, ours
// and PipeWire's, is held up alike, and the audio graph can lose a cycle
// that no part of the path sees; this watch tells such a stretch apart from
// one in which the machine kept time.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sorven::test {

class MachineStallWatch {
public:
    // A wake-up later than `threshold` counts as a stall.
    explicit MachineStallWatch(std::chrono::milliseconds threshold)
        : thresholdNanoseconds_(threshold.count() * 1000000) {
        cpu_set_t usable;
        CPU_ZERO(&usable);
        if (sched_getaffinity(0, sizeof usable, &usable) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &usable)) threads_.emplace_back([this, cpu] { watch(cpu); });
    }
    ~MachineStallWatch() { stop(); }
    MachineStallWatch(const MachineStallWatch&) = delete;
    MachineStallWatch& operator=(const MachineStallWatch&) = delete;

    void stop() {
        running_ = false;
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    // False when a watching thread could not be pinned or made real-time:
    // its lateness would say nothing of the machine.
    bool isWatching() const { return !threads_.empty() && unwatched_ == 0; }
    int stalls() const { return stalls_; }
    double longestStallMilliseconds() const { return longestNanoseconds_ / 1e6; }

private:
    static std::int64_t now() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    }

    void watch(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_param parameters{};
        parameters.sched_priority = 88;
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) {
            ++unwatched_;
            return;
        }
        constexpr std::int64_t period = 1000000;
        std::int64_t next = now() + period;
        while (running_) {
            const timespec at{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const std::int64_t woke = now(), late = woke - next;
            if (late > thresholdNanoseconds_) ++stalls_;
            for (std::int64_t seen = longestNanoseconds_;
                 late > seen && !longestNanoseconds_.compare_exchange_weak(seen, late);) {
            }
            next = std::max(next + period, woke + period / 2);
        }
    }

    const std::int64_t thresholdNanoseconds_;
    std::atomic<bool> running_{true};
    std::atomic<int> unwatched_{0};
    std::atomic<int> stalls_{0};
    std::atomic<std::int64_t> longestNanoseconds_{0};
    std::vector<std::thread> threads_;
};

}  // namespace sorven::test
