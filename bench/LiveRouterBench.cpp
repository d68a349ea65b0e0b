// The live path through the video router: 300 access units of a 1080p phone
// stream decoded, composed with two image overlays on the GL device
// (llvmpipe in CI) and encoded with libx265 at the virtual camera's settings,
// against the ffmpeg command line doing the same in the same run:
//   ffmpeg -i phone.h265 -i a.png -i b.png -filter_complex overlay,overlay -c:v libx265
// Both are measured by CPU time. Counters: "routerCpuS" and "ffmpegCpuS" per
// 300 frames, "cpuOverFfmpeg" their ratio (target at most 1.1), "encoded"
// the virtual-camera frames that came out.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProcessCpuTime.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/media/ImageFileReader.h"
#include "kit/media/codecs/HEVCAccessUnits.h"
#include "kit/media/gpu/Metal.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"

namespace {

using namespace sorven;
constexpr int frames = 300;
constexpr int maxEncoderBacklog = 4;

struct Fixture {
    std::filesystem::path dir;
    std::vector<ByteBuffer> units;
    std::shared_ptr<const Image> a, b;
    std::string error;

    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("sorven-router-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto ffmpeg = std::string("ffmpeg -nostdin -v error -y ");
        const auto made =
            std::system((ffmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " + std::to_string(frames) +
                         " -pix_fmt yuv420p -c:v libx265 -preset ultrafast"
                         " -x265-params keyint=30:bframes=0:open-gop=0:log-level=error '" +
                         (dir / "phone.h265").string() + "'")
                            .c_str()) == 0 &&
            std::system((ffmpeg + "-f lavfi -i color=c=red@0.8:size=480x270,format=rgba -frames:v 1 '" +
                         (dir / "a.png").string() + "'")
                            .c_str()) == 0 &&
            std::system((ffmpeg + "-f lavfi -i color=c=blue@0.6:size=480x270,format=rgba -frames:v 1 '" +
                         (dir / "b.png").string() + "'")
                            .c_str()) == 0;
        if (!made) {
            error = "ffmpeg could not make the fixtures";
            return;
        }
        std::ifstream in(dir / "phone.h265", std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        units = hevcAccessUnits(bytes);
        auto readImage = [](const std::filesystem::path& file) -> std::shared_ptr<const Image> {
            auto result = ImageFileReader::read(file);
            return result.image ? std::make_shared<const Image>(std::move(*result.image)) : nullptr;
        };
        a = readImage(dir / "a.png");
        b = readImage(dir / "b.png");
        if (units.size() != frames || !a || !b) error = "the fixtures could not be read";
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::shared_ptr<OverlayImage> benchOverlay(Quad position, std::shared_ptr<const Image> image) {
    OverlayImage::Content content;
    content.imageName = "bench.png";
    content.position = position;
    auto overlay = std::make_shared<OverlayImage>(makeUuidBytes(), content);
    overlay->setImage(std::move(image));
    return overlay;
}

// The router on the process's main loop with its own streams in place of the
// server and capture-session managers.
double routerCpuSeconds(const Fixture& fixture, int& encoded) {
    auto scene = Scene::make("Bench");
    scene->setBaseLayer(Scene::Layer::camera(
        std::make_shared<OverlayCamera>(Camera::networkCamera(NetworkDevice::make("phone-1", "Phone", nullptr)))));
    // Top-left and bottom-right quarters.
    scene->setOverlays({benchOverlay(Quad{{-1, 0}, {0, 0}, {-1, 1}, {0, 1}}, fixture.a),
                        benchOverlay(Quad{{0, -1}, {1, -1}, {0, 0}, {1, 0}}, fixture.b)});
    auto timeline =
        std::make_shared<RouterTimelineHolder>(std::make_shared<RouterProjectHolder>(RouterSceneList{scene}));
    Published<std::optional<IdentifiableNetworkMessage>> messages{std::nullopt};
    std::atomic<int> broadcast{0};

    AVServerRouter::Environment environment;
    environment.timeline = timeline;
    environment.localVideoOutputs = AnyPublisher<std::optional<CaptureSessionsManager::VideoOutput>>::never();
    environment.localFaceObservationOutputs =
        AnyPublisher<std::optional<CaptureSessionsManager::FaceObservationOutput>>::never();
    environment.localPersonMaskOutputs =
        AnyPublisher<std::optional<CaptureSessionsManager::PersonSegmentationMaskOutput>>::never();
    environment.receivedMessages = messages.publisher();
    environment.deviceConnected = AnyPublisher<std::optional<std::string>>::never();
    environment.connectedPhones = AnyPublisher<AVServerRouter::ConnectedPhones>::never();
    environment.broadcast = [&broadcast](const RawHEVCData&) {
        broadcast += 1;
        MainLoop::shared().post([] {});
    };
    environment.main = &MainLoop::shared();
    environment.clock = &HostClock::shared();
    environment.makePipeline = [] {
        ServerVideoPipeline::Environment pipeline;
        pipeline.watermarkOn = [] { return false; };
        return ServerVideoPipeline::make(true, pipeline);
    };
    environment.makeVisionManager = [] {
        return std::make_shared<VisionManager>(
            nullptr, [] { return false; }, HostClock::shared());
    };

    const double start = bench::cpuSeconds();
    {
        auto router = AVServerRouter::make(std::move(environment));
        std::atomic<int> program{0};
        auto counting = router->currentRenderedSampleBufferPublisher().sink([&](const std::optional<SampleBuffer>& p) {
            if (!p) return;
            program += 1;
            MainLoop::shared().post([] {});
        });
        MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(10));
        // One unit at a time, each once the previous one is on the program:
        // the real-time compositor drops what comes while two are on the GPU.
        // The encoder is kept at most a few pictures behind, as it is at the
        // camera's rate: pictures waiting for it hold buffers of the pool the
        // decoder shares, and a starved decoder would lose units.
        for (int i = 0; i < frames; ++i) {
            MainLoop::shared().runUntil([&] { return broadcast.load() + maxEncoderBacklog >= i; },
                                        std::chrono::seconds(30));
            messages.set(IdentifiableNetworkMessage{1, "phone-1", SorvenMessage(RawHEVCData(0, fixture.units[i]))});
            MainLoop::shared().runUntil([&] { return program.load() > i; }, std::chrono::seconds(30));
        }
        MainLoop::shared().runUntil([&] { return broadcast.load() >= frames; }, std::chrono::seconds(60));
        counting.cancel();
    }
    encoded = broadcast.load();
    return bench::cpuSeconds() - start;
}

void BM_LiveRouterAgainstFfmpeg(benchmark::State& state) {
    static EnvironmentConstants constants;
    Constants::configureOnce(constants);
    if (!Metal::device()) {
        state.SkipWithError("no GPU device");
        return;
    }
    static Fixture fixture;
    if (!fixture.error.empty()) {
        state.SkipWithError(fixture.error.c_str());
        return;
    }
    const auto png = [&](const char* name) { return (fixture.dir / name).string(); };
    const std::vector<std::string> ffmpeg{"ffmpeg",
                                          "-nostdin",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-i",
                                          (fixture.dir / "phone.h265").string(),
                                          "-i",
                                          png("a.png"),
                                          "-i",
                                          png("b.png"),
                                          "-filter_complex",
                                          "[0][1]overlay=0:0[t];[t][2]overlay=W/2:H/2",
                                          "-c:v",
                                          "libx265",
                                          "-preset",
                                          "ultrafast",
                                          "-tune",
                                          "zerolatency",
                                          "-b:v",
                                          "5M",
                                          "-x265-params",
                                          "keyint=30:min-keyint=30:open-gop=0:bframes=0:log-level=error",
                                          "-f",
                                          "hevc",
                                          "/dev/null"};
    double routerTotal = 0, ffmpegTotal = 0;
    int encoded = 0;
    for (auto _ : state) {
        routerTotal += routerCpuSeconds(fixture, encoded);
        const double baseline = bench::runMeasured(ffmpeg);
        if (baseline < 0) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
        ffmpegTotal += baseline;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["routerCpuS"] = routerTotal / n;
    state.counters["ffmpegCpuS"] = ffmpegTotal / n;
    state.counters["cpuOverFfmpeg"] = ffmpegTotal > 0 ? routerTotal / ffmpegTotal : 0;
    state.counters["encoded"] = encoded;
}
BENCHMARK(BM_LiveRouterAgainstFfmpeg)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
