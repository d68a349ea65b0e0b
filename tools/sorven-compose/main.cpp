// sorven-compose: composes one frame of a scene over a picture with the
// scene compositor and writes it as a PNG file.
//   sorven-compose --scene FILE --input PNG [--images DIR] [--mask PNG]
//                  [--faces x,y,w,h] [--size WxH] [--no-watermark] --out PNG
// The scene is the application's scene JSON; image overlays read their
// `imageName` from DIR. The mask's red channel is the person (255) and
// masked overlays lie behind it; the face steers automatic framing at once.
// Exit status: 0 when written, 1 for a failed frame or write, 2 for bad
// arguments or input files, 3 without a GPU device.
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "ComposeInputs.h"
#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/VirtualExecutor.h"
#include "tools/console/StderrLogHandler.h"
#include "tools/console/Usage.h"

namespace {

constexpr const char* usageText =
    "usage: sorven-compose --scene FILE --input PNG [--images DIR] [--mask PNG] [--faces x,y,w,h]\n"
    "                      [--size WxH] [--no-watermark] --out PNG\n";

constexpr int noDeviceExitStatus = 3;

}  // namespace

int main(int argc, char** argv) {
    using namespace sorven;
    if (tools::asksForHelp(argc, argv)) return tools::printUsage(usageText);
    tools::ComposeOptions options;
    std::shared_ptr<Scene> scene;
    std::optional<PixelBuffer> input, mask;
    try {
        options = tools::parseComposeOptions(std::vector<std::string>(argv + 1, argv + argc));
        scene = tools::loadScene(options.scene, options.images);
        input = tools::loadPicture(options.input);
        if (options.mask) mask = tools::loadMask(*options.mask);
    } catch (const tools::ComposeError& error) {
        return tools::usageError("sorven-compose", error.what(), usageText);
    }

    EnvironmentConstants constants;
    Constants::configureOnce(constants);
    LoggingSystem::bootstrap([](const std::string& label) {
        return std::make_unique<tools::StderrLogHandler>(label, LogHandlerLevel::warning);
    });
    if (!SharedGpu::device()) {
        std::cerr << "sorven-compose: no GPU device: " << SharedGpu::deviceUnavailableReason() << '\n';
        return noDeviceExitStatus;
    }

    // No main loop here: an idle tick (a scene without base layer) goes to
    // an executor that never runs, and the one frame is asked for directly.
    VirtualExecutor idle;
    const auto process = CompositorServices::standard();
    // The given mask and face stay fresh however long the first frame takes.
    const CompositorServices services{.clock = idle.clock(), .planeCache = process.planeCache, .gpu = process.gpu};
    ServerVideoPipeline::Environment environment;
    const bool watermark = options.watermark;
    environment.watermarkOn = [watermark] { return watermark; };
    auto pipeline = ServerVideoPipeline::make(false, idle, services, environment);
    pipeline->setOutputSize(options.size);
    pipeline->setAutoFrameIsImmediate(true);
    if (options.face) pipeline->faceObservationsQueue.enqueue({FaceObservation{*options.face, 1.0f}});
    if (mask) pipeline->personSegmentationMaskQueue.enqueue(*mask);
    pipeline->updateWithScene(scene);

    std::promise<std::optional<SampleBuffer>> composed;
    auto result = composed.get_future();
    auto sample = SampleBuffer::wrap(
        *input, SampleTimingInfo{MediaTime::make(1, 30), MediaTime::zero(), MediaTime::invalidTime()});
    pipeline->render(std::move(sample),
                     [&composed](std::optional<SampleBuffer> frame) { composed.set_value(std::move(frame)); });
    const auto frame = result.get();
    if (!frame || !frame->imageBuffer()) {
        std::cerr << "sorven-compose: the frame could not be composed\n";
        return 1;
    }
    if (const auto error = writeToPNGFile(*frame->imageBuffer(), options.out)) {
        std::cerr << "sorven-compose: cannot write " << options.out << ": " << error.message() << '\n';
        return 1;
    }
    return 0;
}
