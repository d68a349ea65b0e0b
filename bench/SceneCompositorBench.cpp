// One 1080p frame of a scene through the scene compositor on the shared GPU
// (a camera picture drawn and colour-converted, two image overlays, one of
// them behind the person mask, and the watermark, read back into the output
// buffer), against a plain 1080p texture copy with read-back timed in the
// same iteration. Counters: "sceneMs" and "copyMs" per frame (medians) and
// "sceneOverCopy", their ratio. Target: sceneMs under 33 on the CI machine.
// "sceneCpuMs" and "copyCpuMs" are the process CPU time of each (means): on
// a CPU rasterizer that is the cost, and a loaded machine disturbs it far
// less than wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "ProcessCpuTime.h"
#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/media/Image.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/Metal.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayCamera.h"

namespace {

using namespace sorven;
using Clock = std::chrono::steady_clock;
constexpr int width = 1920;
constexpr int height = 1080;

std::shared_ptr<OverlayImage> overlay(Quad position, std::uint8_t red, bool masked) {
    OverlayImage::Content content;
    content.imageName = "bench.png";
    content.opacity = red / 255.0;
    content.position = position;
    content.isMasked = masked;
    auto layer = std::make_shared<OverlayImage>(makeUuidBytes(), content);
    auto image = Image::create(512, 512);
    if (image) {
        for (std::size_t i = 0; i < image->bytesPerRow() * 512; i += 4) {
            image->mutablePixels()[i] = red;
            image->mutablePixels()[i + 3] = 255;
        }
        layer->setImage(std::make_shared<const Image>(*image));
    }
    return layer;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_SceneFrameAgainstCopy(benchmark::State& state) {
    static EnvironmentConstants constants;
    Constants::configureOnce(constants);
    auto device = Metal::device();
    if (!device) {
        state.SkipWithError("no GPU device");
        return;
    }
    VirtualExecutor idle;
    ServerVideoPipeline::Environment environment;
    environment.tickExecutor = &idle;
    environment.watermarkOn = [] { return true; };
    auto pipeline = ServerVideoPipeline::make(false, environment);
    auto scene = Scene::make("Bench");
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
    scene->setOverlays({overlay(Quad{{-0.9, -0.9}, {-0.3, -0.9}, {-0.9, -0.3}, {-0.3, -0.3}}, 200, false),
                        overlay(Quad{{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}}, 100, true)});
    pipeline->updateWithScene(scene);

    auto cameraImage = Image::create(width, height);
    auto camera = cameraImage ? cameraImage->render(PixelFormat::nv12FullRange) : std::nullopt;
    auto mask = PixelBuffer::create(PixelFormat::oneComponent16Half, width, height, PixelBufferAttributes{true, 64});
    auto source = device->makeTexture({gpu::TextureFormat::bgra8Unorm, width, height,
                                       gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, "Source"});
    auto copy = device->makeTexture({gpu::TextureFormat::bgra8Unorm, width, height,
                                     gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, "Copy"});
    if (!camera || !mask || !source || !copy) {
        state.SkipWithError("could not make the frames");
        return;
    }
    std::vector<std::uint8_t> readBack(static_cast<std::size_t>(width) * height * 4);

    std::vector<double> sceneTimes, copyTimes;
    double sceneCpu = 0, copyCpu = 0;
    int frame = 0;
    for (auto _ : state) {
        pipeline->personSegmentationMaskQueue.enqueue(*mask);
        auto input = SampleBuffer::wrap(
            *camera, SampleTimingInfo{MediaTime::make(1, 30), MediaTime::make(frame++, 30), MediaTime::invalidTime()});
        std::promise<bool> done;
        const double sceneCpuStart = bench::cpuSeconds();
        const auto sceneStart = Clock::now();
        pipeline->render(std::move(input),
                         [&done](std::optional<SampleBuffer> picture) { done.set_value(picture.has_value()); });
        const bool composed = done.get_future().get();
        const auto sceneTime = Clock::now() - sceneStart;
        sceneCpu += bench::cpuSeconds() - sceneCpuStart;
        if (!composed) {
            state.SkipWithError("a frame failed");
            return;
        }

        const double copyCpuStart = bench::cpuSeconds();
        const auto copyStart = Clock::now();
        auto buffer = Metal::commandQueue()->makeCommandBuffer();
        gpu::encodeBlit(*buffer, [&](gpu::BlitCommandEncoder& blit) {
            blit.copyTexture(source, source->bounds(), copy, 0, 0);
            blit.synchronize(copy);
        });
        buffer->commit();
        buffer->waitUntilCompleted();
        copy->getBytes(readBack.data(), static_cast<std::size_t>(width) * 4, copy->bounds());
        const auto copyTime = Clock::now() - copyStart;
        copyCpu += bench::cpuSeconds() - copyCpuStart;

        sceneTimes.push_back(seconds(sceneTime));
        copyTimes.push_back(seconds(copyTime));
        state.SetIterationTime(seconds(sceneTime));
    }
    const double composed = median(sceneTimes), plain = median(copyTimes);
    state.counters["sceneMs"] = composed * 1000;
    state.counters["copyMs"] = plain * 1000;
    state.counters["sceneOverCopy"] = plain > 0 ? composed / plain : 0;
    const auto frames = static_cast<double>(std::max<std::size_t>(sceneTimes.size(), 1));
    state.counters["sceneCpuMs"] = sceneCpu / frames * 1000;
    state.counters["copyCpuMs"] = copyCpu / frames * 1000;
}
BENCHMARK(BM_SceneFrameAgainstCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
