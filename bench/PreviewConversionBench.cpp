// The live preview's conversion of a picture for the canvas: a 1080p
// full-range BT.709 '420f' camera-like picture (a gradient under grain) to
// 32-bit RGB at the canvas's device size (840 x 473, a 1080p picture
// aspect-fit in an 840-pixel canvas), as `PictureConverter` does on the
// preview's queue. Baseline in the same run: the same converter on
// libswscale alone (a box filter when shrinking: the preview's road before
// libyuv).
//
//   BM_PreviewConvert/swscale, /libyuv   thread CPU time per picture
//   BM_PreviewLibyuvOverSwscale          runs of 30 pictures through each,
//                                        alternating; `libyuv_over_swscale`
//                                        is the median of the paired
//                                        thread-CPU-time ratios, with each
//                                        side's median milliseconds a picture
//   BM_PreviewConvert/...FullSize        the same at the picture's own size
//                                        (no scaling: a 1080p canvas)
//   BM_PreviewGpuConvert                 the other road: both planes uploaded
//                                        to the shared GPU device, drawn by
//                                        the compositor's YCbCr-to-RGBA state
//                                        into an 840 x 473 target and read
//                                        back; process CPU time per picture
//                                        (on llvmpipe its raster threads),
//                                        `process_cpu_ms`
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "BenchLog.h"
#include "ProcessCpuTime.h"
#include "app/canvas/preview/PictureConverter.h"
#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/YCbCrToRGBA.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/gpu/CommandQueue.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/PixelBufferTextureCache.h"
#include "kit/media/gpu/SharedGpu.h"

namespace {

using namespace sorven;

constexpr int sourceWidth = 1920, sourceHeight = 1080;
constexpr int canvasWidth = 840, canvasHeight = 473;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A picture with detail everywhere, so neither road meets flat rows.
const PixelBuffer& cameraPicture() {
    static const PixelBuffer picture = [] {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(sourceWidth) * sourceHeight * 4);
        std::minstd_rand grain(7);
        for (int y = 0; y < sourceHeight; ++y)
            for (int x = 0; x < sourceWidth; ++x) {
                std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * sourceWidth + x) * 4];
                const int noise = static_cast<int>(grain() % 25) - 12;
                p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / sourceWidth + noise, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / sourceHeight + noise, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp((x + y) % 256 + noise, 0, 255));
                p[3] = 255;
            }
        auto made = PixelBuffer::create(PixelFormat::nv12FullRange, sourceWidth, sourceHeight);
        convertToNV12FullRange(
            {rgba.data(), static_cast<std::size_t>(sourceWidth) * 4, sourceWidth, sourceHeight, 0, 1, 2}, *made);
        return *made;
    }();
    return picture;
}

struct Target {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Target(int width, int height)
        : width(width), height(height), pixels(static_cast<std::size_t>(width) * height * 4) {}
    bool convert(PictureConverter& converter, const PixelBuffer& picture) {
        return converter.convert(picture, pixels.data(), static_cast<std::size_t>(width) * 4, width, height);
    }
};

void BM_PreviewConvert(benchmark::State& state, PictureConverter::Backend backend, bool scaled) {
    const PixelBuffer& picture = cameraPicture();
    PictureConverter converter(backend);
    Target target(scaled ? canvasWidth : sourceWidth, scaled ? canvasHeight : sourceHeight);
    for (auto _ : state) {
        if (!target.convert(converter, picture)) {
            state.SkipWithError("the conversion failed");
            return;
        }
        benchmark::DoNotOptimize(target.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PreviewLibyuvOverSwscale(benchmark::State& state) {
    const PixelBuffer& picture = cameraPicture();
    PictureConverter fast(PictureConverter::Backend::fastest);
    PictureConverter reference(PictureConverter::Backend::swscale);
    Target target(canvasWidth, canvasHeight);
    constexpr int run = 30;
    const auto timed = [&](PictureConverter& converter) {
        const double start = threadSeconds();
        for (int i = 0; i < run; ++i) target.convert(converter, picture);
        return (threadSeconds() - start) / run;
    };
    // Scalers made and caches warm before the first measured run.
    timed(fast);
    timed(reference);
    std::vector<double> ratios, fastTimes, referenceTimes;
    for (auto _ : state) {
        double f = 0, r = 0;
        if (state.iterations() % 2 == 0) {
            f = timed(fast);
            r = timed(reference);
        } else {
            r = timed(reference);
            f = timed(fast);
        }
        fastTimes.push_back(f);
        referenceTimes.push_back(r);
        ratios.push_back(f / r);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["libyuv_over_swscale"] = median(ratios);
    state.counters["libyuv_ms"] = median(fastTimes) * 1000;
    state.counters["swscale_ms"] = median(referenceTimes) * 1000;
}

void BM_PreviewGpuConvert(benchmark::State& state) {
    bench::configureBenchOnce();
    const PixelBuffer& picture = cameraPicture();
    auto device = SharedGpu::device();
    auto* cache = SharedGpu::pixelBufferTextureCache();
    auto& library = PipelineStateLibrary::shared();
    if (!device || !cache || !library.renderPipelineState(Renderable::StateType::yCbCrToRGBA)) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto target = device->makeTexture({gpu::TextureFormat::bgra8Unorm, canvasWidth, canvasHeight,
                                       gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead, "Preview"});
    auto shown = PixelBuffer::create(PixelFormat::bgra, canvasWidth, canvasHeight);
    const Size<std::int64_t> size{canvasWidth, canvasHeight};
    const Rect all = Rect::make(0, 0, canvasWidth, canvasHeight);
    const auto draw = [&] {
        auto y = cache->texture(picture, 0, gpu::TextureFormat::r8Unorm, gpu::TextureUsage::shaderRead, "Y");
        auto cbCr = cache->texture(picture, 1, gpu::TextureFormat::rg8Unorm, gpu::TextureUsage::shaderRead, "CbCr");
        auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
        const auto pass =
            gpu::makeRenderPassDescriptor({target}, {gpu::StoreAction::store}, {gpu::LoadAction::dontCare});
        gpu::encodeRenderPass(*buffer, &pass, [&](gpu::RenderCommandEncoder& encoder) {
            const auto vertices = gpu::textureVertices(all);
            gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(vertices), gpu::vertexIndexFrameRectangle);
            gpu::setVertexValue(encoder, gpu::VertexUniforms{gpu::viewMatrix(size)}, gpu::vertexIndexUniforms);
            std::optional<Renderable::StateType> current;
            YCbCrToRGBA quad(Renderable::StateType::yCbCrToRGBA, y, cbCr, all, Rect::make(0, 0, 1, 1));
            quad.render(encoder, current, library);
        });
        buffer->commit();
        buffer->waitUntilCompleted();
        return cache->read(*target, *shown, 0);
    };
    if (!shown || !draw()) {
        state.SkipWithError("the GPU road failed");
        return;
    }
    const double start = bench::cpuSeconds();
    for (auto _ : state) {
        if (!draw()) {
            state.SkipWithError("the GPU road failed");
            return;
        }
        benchmark::DoNotOptimize(shown->baseAddress(0)[0]);
    }
    state.counters["process_cpu_ms"] = (bench::cpuSeconds() - start) * 1000 /
                                       static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(device->name());
}

}  // namespace

BENCHMARK(BM_PreviewGpuConvert)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewConvert, swscale, PictureConverter::Backend::swscale, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewConvert, libyuv, PictureConverter::Backend::fastest, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewConvert, swscaleFullSize, PictureConverter::Backend::swscale, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewConvert, libyuvFullSize, PictureConverter::Backend::fastest, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLibyuvOverSwscale)->Iterations(21)->Unit(benchmark::kMillisecond);
