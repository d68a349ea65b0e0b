// Handing a 1080p '420f' picture over as a pixel-buffer body, as the
// pixel-buffer message does: take a buffer from a pool, write its body,
// read the body back into a buffer of the shared pool. Baseline: memcpy of
// the same bytes the hand-over moves (the picture into a body and back out,
// 2 × 3,110,400 bytes) between buffers allocated once.
//
// BM_HandOver and BM_MemcpyBaseline report bytes_per_second each.
// BM_HandOverOverMemcpy alternates the two many times and reports the medians
// of the paired time ratios (1.0: as fast as the plain copies), which hold
// steady on a busy machine where the separate figures drift with the load:
// handover_over_memcpy on this thread's CPU time (target: at most 1.3),
// handover_over_memcpy_wall on the wall clock.
//
// The GPU path beside it: BM_GpuUploadConvertReadback uploads a 1080p 'BGRA'
// picture, converts it to '420f' with the GPU kernel and reads both planes
// back into a pooled buffer, waiting for each frame; BM_CpuConvert is the CPU
// conversion of the same picture. No target: on llvmpipe the "GPU" is the
// CPU, so the figures only show that the path works and what it costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/RgbaToYCbCrKernel.h"
#include "kit/media/gpu/SharedGpu.h"

namespace {

using namespace sorven;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr std::size_t bodyBytes = 3'110'400;

void configureOnce() {
    static const bool configured = [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        return true;
    }();
    (void)configured;
}

class HandOver {
public:
    HandOver() : pool_(PixelBufferPool::make(PixelFormat::nv12FullRange, {width, height})) {
        configureOnce();
        // Warm both pools so the loop measures recycling, not first touches.
        run();
    }

    void run() {
        auto picture = pool_->createPixelBuffer();
        picture->mutableBaseAddress(0)[0] = ++frame_;
        const auto body = ByteBuffer::from(*picture);
        auto received = PixelBuffer::from(body, {width, height}, pixelFormatCode(PixelFormat::nv12FullRange), true);
        benchmark::DoNotOptimize(received->baseAddress(0)[0]);
    }

private:
    std::shared_ptr<PixelBufferPool> pool_;
    std::uint8_t frame_ = 0;
};

// Memory obtained as the pixel buffers get theirs (64-byte aligned, zeroed),
// so both sides see the same kind of pages.
struct Block {
    Block() : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(64, bodyBytes))) { std::memset(bytes, 1, bodyBytes); }
    ~Block() { std::free(bytes); }
    std::uint8_t* bytes;
};

class Memcpy {
public:
    void run() {
        picture_.bytes[0] = ++frame_;
        std::memcpy(body_.bytes, picture_.bytes, bodyBytes);
        std::memcpy(received_.bytes, body_.bytes, bodyBytes);
        benchmark::DoNotOptimize(received_.bytes[0]);
    }

private:
    Block picture_, body_, received_;
    std::uint8_t frame_ = 0;
};

void BM_HandOver(benchmark::State& state) {
    HandOver handOver;
    for (auto _ : state) handOver.run();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * bodyBytes));
}

void BM_MemcpyBaseline(benchmark::State& state) {
    Memcpy copy;
    for (auto _ : state) copy.run();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * bodyBytes));
}

// This thread's CPU time: both cases run wholly on the calling thread (the
// shared pool's queue runs a `sync` inline), and unlike the wall clock it
// does not count the time other programs on a busy machine take.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_HandOverOverMemcpy(benchmark::State& state) {
    HandOver handOver;
    Memcpy copy;
    struct Times {
        double cpu, wall;
    };
    auto timed = [](auto&& f) {
        const double cpu = threadSeconds();
        const auto wall = Clock::now();
        for (int i = 0; i < 10; ++i) f();
        return Times{threadSeconds() - cpu, std::chrono::duration<double>(Clock::now() - wall).count()};
    };
    std::vector<double> cpuRatios, wallRatios;
    for (auto _ : state) {
        // The order alternates so that neither always runs first.
        Times handOverTime, copyTime;
        if (state.iterations() % 2 == 0) {
            handOverTime = timed([&] { handOver.run(); });
            copyTime = timed([&] { copy.run(); });
        } else {
            copyTime = timed([&] { copy.run(); });
            handOverTime = timed([&] { handOver.run(); });
        }
        cpuRatios.push_back(handOverTime.cpu / copyTime.cpu);
        wallRatios.push_back(handOverTime.wall / copyTime.wall);
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["handover_over_memcpy"] = median(cpuRatios);
    state.counters["handover_over_memcpy_wall"] = median(wallRatios);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * 10 * 2 * bodyBytes));
}

// A 'BGRA' picture with something in it.
PixelBuffer gradientPicture() {
    auto picture = PixelBuffer::create(PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = picture->mutableBaseAddress(0) + static_cast<std::size_t>(y) * picture->bytesPerRow(0);
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 128, p[3] = 255;
        }
    }
    return *picture;
}

void BM_GpuUploadConvertReadback(benchmark::State& state) {
    configureOnce();
    auto device = SharedGpu::device();
    auto* cache = SharedGpu::pixelBufferTextureCache();
    if (!device || !cache) {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::shared_ptr<const gpu::ComputePipelineState> kernel = gpu::makeRgbaToYCbCrPipelineState(*device);
    auto y = device->makeTexture({gpu::TextureFormat::r8Unorm, width, height, gpu::TextureUsage::shaderWrite, "Y"});
    auto cbCr = device->makeTexture(
        {gpu::TextureFormat::rg8Unorm, width / 2, height / 2, gpu::TextureUsage::shaderWrite, "CbCr"});
    auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {width, height});
    const auto picture = gradientPicture();
    for (auto _ : state) {
        auto rgba = cache->texture(picture, 0, gpu::TextureFormat::bgra8Unorm, gpu::TextureUsage::shaderRead, "RGBA");
        auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
        gpu::encodeRGBAToYCbCr(*buffer, kernel, rgba, y, cbCr);
        buffer->commit();
        buffer->waitUntilCompleted();
        auto output = pool->createPixelBuffer();
        cache->read(*y, *output, 0);
        cache->read(*cbCr, *output, 1);
        benchmark::DoNotOptimize(output->baseAddress(1)[0]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(device->name());
}

void BM_CpuConvert(benchmark::State& state) {
    configureOnce();
    auto pool = PixelBufferPool::make(PixelFormat::nv12FullRange, {width, height});
    const auto picture = gradientPicture();
    for (auto _ : state) {
        auto output = pool->createPixelBuffer();
        convertToNV12FullRange({picture.baseAddress(0), picture.bytesPerRow(0), width, height, 2, 1, 0}, *output);
        benchmark::DoNotOptimize(output->baseAddress(1)[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_GpuUploadConvertReadback)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuConvert)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOver)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOverOverMemcpy)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
