// Queue hop latency: a task posted to a serial queue on the shared pool, and
// to a queue with a thread of its own, and waited for, against the same
// hand-off through a bare mutex and condition variable.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/ThreadQueue.h"

namespace {

template <class Queue>
void hopRoundTrip(benchmark::State& state, Queue& queue) {
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        bool done = false;
        queue.post([&] {
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
}

void BM_QueueHopRoundTrip(benchmark::State& state) {
    sorven::DispatchQueue queue("co.sorven.bench.hop");
    hopRoundTrip(state, queue);
}
BENCHMARK(BM_QueueHopRoundTrip);

void BM_ThreadQueueHopRoundTrip(benchmark::State& state) {
    sorven::ThreadQueue queue("co.sorven.bench.thread");
    hopRoundTrip(state, queue);
}
BENCHMARK(BM_ThreadQueueHopRoundTrip);

void BM_QueueSync(benchmark::State& state) {
    sorven::DispatchQueue queue("co.sorven.bench.sync");
    int x = 0;
    for (auto _ : state) queue.sync([&] { benchmark::DoNotOptimize(++x); });
}
BENCHMARK(BM_QueueSync);

// Baseline: a dedicated thread woken through a condition variable.
void BM_BaselineThreadHandoff(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    bool request = false, reply = false, stop = false;
    std::thread worker([&] {
        std::unique_lock lock(m);
        while (true) {
            cv.wait(lock, [&] { return request || stop; });
            if (stop) return;
            request = false;
            reply = true;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        request = true;
        cv.notify_all();
        cv.wait(lock, [&] { return reply; });
        reply = false;
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    worker.join();
}
BENCHMARK(BM_BaselineThreadHandoff);

void BM_QueueThroughput(benchmark::State& state) {
    sorven::DispatchQueue queue("co.sorven.bench.throughput");
    for (auto _ : state) {
        std::atomic<int> n{0};
        for (int i = 0; i < 1000; ++i) queue.post([&] { n.fetch_add(1, std::memory_order_relaxed); });
        queue.sync([] {});
        benchmark::DoNotOptimize(n.load());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_QueueThroughput);

}  // namespace
