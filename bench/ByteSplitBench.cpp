// Splitting an Annex-B access unit at its start codes, as the codecs do for
// every frame. Baseline: std::search with a copy of every piece.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kit/core/helpers/ByteSplit.h"

namespace {

const std::vector<std::uint8_t> startCode{0, 0, 0, 1};

// Parameter sets followed by one large slice, like a key frame: random
// payload bytes with emulation prevention, so no start code hides inside.
std::vector<std::uint8_t> accessUnit(std::size_t sliceBytes) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> out;
    for (std::size_t size : {std::size_t{24}, std::size_t{42}, std::size_t{8}, sliceBytes}) {
        out.insert(out.end(), startCode.begin(), startCode.end());
        int zeros = 0;
        for (std::size_t i = 0; i < size; ++i) {
            auto byte = static_cast<std::uint8_t>(random());
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        if (out.back() == 0) out.push_back(0x80);
    }
    return out;
}

void BaselineSearchAndCopy(benchmark::State& state) {
    const auto data = accessUnit(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> pieces;
        auto position = data.begin();
        for (;;) {
            auto found = std::search(position, data.end(), startCode.begin(), startCode.end());
            if (found != position) pieces.emplace_back(position, found);
            if (found == data.end()) break;
            position = found + static_cast<std::ptrdiff_t>(startCode.size());
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void SorvenSplit(benchmark::State& state) {
    const auto data = accessUnit(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto pieces = sorven::split(data, startCode);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BaselineSearchAndCopy)->Arg(20'000)->Arg(200'000);
BENCHMARK(SorvenSplit)->Arg(20'000)->Arg(200'000);
