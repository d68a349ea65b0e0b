// One 1080p frame of a scene through the scene compositor on the shared GPU
// (a camera picture drawn and colour-converted, two image overlays, one of
// them behind the person mask, and the watermark, read back into the output
// buffer), against a plain 1080p texture copy with read-back timed in the
// same iteration. Counters: "sceneMs" and "copyMs" per frame (medians) and
// "sceneOverCopy", their ratio. Target: sceneMs under 33 on the CI machine.
// "sceneCpuMs" and "copyCpuMs" are the process CPU time of each (means): on
// a CPU rasterizer that is the cost, and a loaded machine disturbs it far
// less than wall time.
//
// BM_PlainSceneCpuAgainstGl: a plain 1080p frame (the camera picture under
// two image overlays and the watermark, nothing masked) composed by the CPU
// road and by the GL road in the same iteration. Counters "cpuRoadMs" and
// "glRoadMs" (wall, medians), "cpuRoadCpuMs" and "glRoadCpuMs" (process CPU,
// means) and "glOverCpu", the ratio of the CPU times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "BenchLog.h"
#include "ProcessCpuTime.h"
#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/media/Image.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/SharedGpu.h"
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
    bench::configureBenchOnce();
    auto device = SharedGpu::device();
    if (!device) {
        state.SkipWithError("no GPU device");
        return;
    }
    VirtualExecutor idle;
    ServerVideoPipeline::Environment environment;
    environment.watermarkOn = [] { return true; };
    auto pipeline = ServerVideoPipeline::make(false, idle, CompositorServices::standard(), environment);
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
        auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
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

// A picture that is not flat, so nothing the CPU road does is helped by it.
std::optional<PixelBuffer> cameraPicture() {
    auto image = Image::create(width, height);
    if (!image) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x + y) & 255);
            p[3] = 255;
        }
    }
    return image->render(PixelFormat::nv12FullRange);
}

void BM_PlainSceneCpuAgainstGl(benchmark::State& state) {
    bench::configureBenchOnce();
    if (!SharedGpu::device()) {
        state.SkipWithError("no GPU device");
        return;
    }
    VirtualExecutor idle;
    const auto pipelineOn = [&](bool cpu) {
        ServerVideoPipeline::Environment environment;
        environment.watermarkOn = [] { return true; };
        environment.compositorChoice = CompositorChoice::decide(std::nullopt, cpu);
        return ServerVideoPipeline::make(false, idle, CompositorServices::standard(), environment);
    };
    auto cpuRoad = pipelineOn(true);
    auto glRoad = pipelineOn(false);
    auto scene = Scene::make("Bench");
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
    scene->setOverlays({overlay(Quad{{-1, 0}, {0, 0}, {-1, 1}, {0, 1}}, 200, false),
                        overlay(Quad{{0, -1}, {1, -1}, {0, 0}, {1, 0}}, 100, false)});
    cpuRoad->updateWithScene(scene);
    glRoad->updateWithScene(scene);
    const auto camera = cameraPicture();
    if (!camera) {
        state.SkipWithError("could not make the frame");
        return;
    }

    // Wall and CPU time of one frame on one road; false when it failed.
    const auto composeOn = [&](ServerVideoPipeline& pipeline, int frame, std::vector<double>& times, double& cpu) {
        auto input = SampleBuffer::wrap(
            *camera, SampleTimingInfo{MediaTime::make(1, 30), MediaTime::make(frame, 30), MediaTime::invalidTime()});
        std::promise<bool> done;
        const double cpuStart = bench::cpuSeconds();
        const auto start = Clock::now();
        pipeline.render(std::move(input),
                        [&done](std::optional<SampleBuffer> picture) { done.set_value(picture.has_value()); });
        const bool composed = done.get_future().get();
        times.push_back(seconds(Clock::now() - start));
        cpu += bench::cpuSeconds() - cpuStart;
        return composed;
    };
    std::vector<double> cpuTimes, glTimes;
    double cpuCpu = 0, glCpu = 0;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        if (!composeOn(*cpuRoad, frame, cpuTimes, cpuCpu) || !composeOn(*glRoad, frame, glTimes, glCpu)) {
            state.SkipWithError("a frame failed");
            return;
        }
        state.SetIterationTime(cpuTimes.back());
    }
    const auto frames = static_cast<double>(std::max<std::size_t>(cpuTimes.size(), 1));
    state.counters["cpuRoadMs"] = median(cpuTimes) * 1000;
    state.counters["glRoadMs"] = median(glTimes) * 1000;
    state.counters["cpuRoadCpuMs"] = cpuCpu / frames * 1000;
    state.counters["glRoadCpuMs"] = glCpu / frames * 1000;
    state.counters["glOverCpu"] = cpuCpu > 0 ? glCpu / cpuCpu : 0;
}
BENCHMARK(BM_PlainSceneCpuAgainstGl)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
