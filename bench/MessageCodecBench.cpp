// Cost of writing and reading one video message body, against copying the
// same payload once (the least any receive path does). Packed bodies should
// sit at the baseline when reading (the payload is a view) and near it when
// writing; property-list bodies pay the parser's own copies.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kit/messages/SorvenMessageCodec.h"

namespace {

using namespace sorven;

// Byte i holds the low eight bits of i * 31: byte 8 is 248 and byte 9 is 279 - 256 = 23. As 31 is
// odd, 256 neighbouring bytes all differ before the pattern repeats.
ByteBuffer payload(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    return ByteBuffer(std::move(bytes));
}

// The target is allocated before the loop, so an iteration times the memcpy and no allocation.
void BM_BaselineCopy(benchmark::State& state) {
    const auto data = payload(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> target(data.size());
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), data.size());
        benchmark::DoNotOptimize(target.data());
    }
    // `range(0)` is the payload size given by `Arg`. Here and in the cases below the rate counts
    // payload bytes only, not what an encoding adds, so rates at one size compare directly.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The message is built once, outside the clock; each iteration pays for making the encoded result
// and for destroying it.
void BM_EncodePacked(benchmark::State& state) {
    const RawHEVCData message(1, payload(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(SorvenMessageCodec::encode(message));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The body is encoded once before the loop, so only decoding is timed.
void BM_DecodePacked(benchmark::State& state) {
    const auto body =
        SorvenMessageCodec::encode(RawHEVCData(1, payload(static_cast<std::size_t>(state.range(0))))).value();
    for (auto _ : state) benchmark::DoNotOptimize(SorvenMessageCodec::decode(SorvenMessageType::rawhevcData, body));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EncodePropertyList(benchmark::State& state) {
    const HEVCData message(1, payload(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(SorvenMessageCodec::encode(message));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecodePropertyList(benchmark::State& state) {
    const auto body =
        SorvenMessageCodec::encode(HEVCData(1, payload(static_cast<std::size_t>(state.range(0))))).value();
    for (auto _ : state) benchmark::DoNotOptimize(SorvenMessageCodec::decode(SorvenMessageType::hevcData, body));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// With no payload to speak of, this case reports time per message and no byte rate.
void BM_DecodeSmallPropertyList(benchmark::State& state) {
    const auto body = SorvenMessageCodec::encode(DALStatsMessage(30, 30)).value();
    for (auto _ : state) benchmark::DoNotOptimize(SorvenMessageCodec::decode(SorvenMessageType::dalStats, body));
}

// 20,480 bytes, and 3,145,728 bytes below.
constexpr std::int64_t small = 20 << 10;
constexpr std::int64_t large = 3 << 20;

BENCHMARK(BM_BaselineCopy)->Arg(small)->Arg(large);
BENCHMARK(BM_EncodePacked)->Arg(small)->Arg(large);
BENCHMARK(BM_DecodePacked)->Arg(small)->Arg(large);
BENCHMARK(BM_EncodePropertyList)->Arg(small)->Arg(large);
BENCHMARK(BM_DecodePropertyList)->Arg(small)->Arg(large);
BENCHMARK(BM_DecodeSmallPropertyList);

}  // namespace
