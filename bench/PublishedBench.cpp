// Published fan-out: one assignment delivered to 1, 8 and 64 subscribers,
// against the baseline of calling as many plain std::function sinks in a loop.
// The difference is the cost of the property (two short locks, the snapshot,
// the per-subscription cancelled check); the sink calls are common to both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/platform/reactive/Published.h"

namespace {

void BM_PublishedFanOut(benchmark::State& state) {
    sorven::Published<std::int64_t> property{0};
    std::int64_t sum = 0;
    std::vector<sorven::Cancellable> sinks;
    for (int i = 0; i < state.range(0); ++i) {
        sinks.push_back(property.publisher().sink([&sum](const std::int64_t& v) { sum += v; }));
    }
    std::int64_t next = 0;
    for (auto _ : state) {
        property = ++next;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PublishedFanOut)->Arg(1)->Arg(8)->Arg(64);

// Baseline: the same sinks as plain std::function calls, value stored after.
void BM_BaselineFunctionLoop(benchmark::State& state) {
    std::int64_t stored = 0;
    std::int64_t sum = 0;
    std::vector<std::function<void(const std::int64_t&)>> sinks;
    for (int i = 0; i < state.range(0); ++i) sinks.emplace_back([&sum](const std::int64_t& v) { sum += v; });
    std::int64_t next = 0;
    for (auto _ : state) {
        ++next;
        for (const auto& f : sinks) f(next);
        stored = next;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineFunctionLoop)->Arg(1)->Arg(8)->Arg(64);

// An assignment nobody listens to: the floor cost of a property write.
void BM_PublishedNoSubscribers(benchmark::State& state) {
    sorven::Published<std::int64_t> property{0};
    std::int64_t next = 0;
    for (auto _ : state) property = ++next;
    benchmark::DoNotOptimize(property.get());
}
BENCHMARK(BM_PublishedNoSubscribers);

}  // namespace
