// The microphone's way into the virtual microphone: `store` of a 48 kHz
// stereo buffer of 1024 frames (converted to 44.1 kHz mono) and `pull` of
// what that gives in 512-frame quanta, against the least the same work
// takes: swr_convert of the same samples with a context made once, and a
// copy of the result into 512-frame quanta. Every allocation made inside
// `pull` is counted (counter "pull_allocations"; the run errs when it is
// not zero).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "kit/live/audio/HALBuffer.h"

namespace {

// Set per thread, so only allocations the benchmark's own thread makes between the two assignments
// around the pull loop are counted; those of other threads are not.
thread_local bool countingAllocations = false;
std::atomic<std::uint64_t> countedAllocations{0};

}  // namespace

// A counting replacement of the global allocation functions (their pairing
// with malloc and free is what the replacement is for).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (countingAllocations) countedAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a request for zero bytes with null, which would be taken here for a lack
    // of memory, so at least one byte is asked for.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array allocation is counted there, and once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace sorven;

constexpr std::uint32_t kInputFrames = 1024;
constexpr std::uint32_t kQuantum = 512;

// `start` is a position in the whole signal, so consecutive buffers join without a jump in phase.
// Each value goes in twice, for left and right: 1024 frames make 2048 floats.
std::vector<float> stereoSine(std::size_t start) {
    std::vector<float> samples;
    for (std::size_t i = start; i < start + kInputFrames; ++i) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0));
        samples.push_back(v);
        samples.push_back(v);
    }
    return samples;
}

// `samples` must hold kInputFrames stereo frames, because the frame count passed on is that
// constant and not worked out from the size.
SampleBuffer sampleBuffer(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(48000, 2, true));
    auto sample = SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), std::move(format).value(), kInputFrames,
                                     {SampleTimingInfo{MediaTime::make(1, 48000), MediaTime::zero(), {}}});
    return std::move(sample).value();
}

void BM_HALBufferStoreAndPull(benchmark::State& state) {
    std::vector<SampleBuffer> inputs;
    for (std::size_t i = 0; i < 16; ++i) inputs.push_back(sampleBuffer(stereoSine(i * kInputFrames)));
    HALBuffer buffer;
    std::vector<float> played(kQuantum);
    AudioOutputBuffer destination{played.data(), kQuantum * sizeof(float)};
    std::size_t next = 0;
    // The counter is global and the library may call this function several times to settle on an
    // iteration count, so each call starts from zero.
    countedAllocations = 0;
    for (auto _ : state) {
        // Runs before counting is switched on: `store` may allocate, though its time is still
        // measured.
        buffer.store(inputs[next++ % inputs.size()]);
        countingAllocations = true;
        // 1024 frames at 48 kHz become about 941 at 44.1 kHz, so a round pulls one or two whole
        // quanta and leaves under 512 frames for the next.
        while (buffer.bufferedByteCount() >= kQuantum * sizeof(float)) {
            buffer.pull(kQuantum, {&destination, 1});
            benchmark::DoNotOptimize(played.data());
        }
        // Must be off before the counters are written below, since adding to that map allocates
        // too.
        countingAllocations = false;
        benchmark::ClobberMemory();
    }
    state.counters["pull_allocations"] = static_cast<double>(countedAllocations.load());
    if (countedAllocations.load() != 0) state.SkipWithError("pull allocated");
    // Counted in input frames, as in the baseline, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kInputFrames);
}
BENCHMARK(BM_HALBufferStoreAndPull);

void BM_SwrConvertAndCopy(benchmark::State& state) {
    std::vector<std::vector<float>> inputs;
    for (std::size_t i = 0; i < 16; ++i) inputs.push_back(stereoSine(i * kInputFrames));
    AVChannelLayout in = AV_CHANNEL_LAYOUT_STEREO, out = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* context = nullptr;
    // Output settings come before input settings. On failure the context stays null, which the
    // next check catches.
    swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, 44100, &in, AV_SAMPLE_FMT_FLT, 48000, 0, nullptr);
    if (!context || swr_init(context) < 0) {
        state.SkipWithError("no resampler");
        return;
    }
    std::vector<float> converted(HALBuffer::outputCapacity(48000, kInputFrames)), pending, played(kQuantum);
    // At most 511 leftover samples meet about 941 new ones, so this room spares the loop any
    // regrowth.
    pending.reserve(4 * kInputFrames);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto* from = reinterpret_cast<const std::uint8_t*>(inputs[next++ % inputs.size()].data());
        auto* to = reinterpret_cast<std::uint8_t*>(converted.data());
        const int made = swr_convert(context, &to, static_cast<int>(converted.size()), &from, kInputFrames);
        // A negative result is an error code; clamped to zero, it appends nothing.
        pending.insert(pending.end(), converted.begin(), converted.begin() + std::max(made, 0));
        std::size_t taken = 0;
        for (; pending.size() - taken >= kQuantum; taken += kQuantum) {
            std::memcpy(played.data(), pending.data() + taken, kQuantum * sizeof(float));
            benchmark::DoNotOptimize(played.data());
        }
        // Erasing once after all quanta are copied moves the leftover to the front a single time.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
        benchmark::ClobberMemory();
    }
    swr_free(&context);
    state.SetItemsProcessed(state.iterations() * kInputFrames);
}
BENCHMARK(BM_SwrConvertAndCopy);

}  // namespace
