// The live path through the engine's video router: 300 access units of a
// 1080p full-range phone stream (as phones send), sent by a phone of this
// process over loopback TCP to the engine's link server, decoded, composed
// with two image overlays and encoded with libx265 at the virtual camera's
// settings for a camera client on the engine's camera socket, against the
// ffmpeg command line doing the same in the same run:
//   ffmpeg -i phone.h265 -i a.png -i b.png -filter_complex overlay,overlay -c:v libx265
// (with the encoder's settings, one frame thread among them)
// The engine is made as the tools make it (LiveRouterRig.h), on a list of
// the case's scenes, with the watermark off (the user setting, in a settings
// folder of the run's own). Both are measured by CPU time; the router's from
// its virtual camera's encoder open (its warm-up, once a process, is
// "encoderOpenCpuS") to the last frame the camera client received, ffmpeg's
// whole process. The phone's sending and the camera client's receiving run
// in this process too and are counted with the router's: a few copies of a
// compressed picture a frame. Cases: "cpu" and "gl", the plain scene
// composed on each road (forced through the engine's options), and
// "themeFilter", a scene with a theme filter under the process's own choice,
// which must take the GL road, and "cameraOnly", the phone's picture alone
// (no layer, so the ffmpeg line has no overlay filter either) under the
// process's own choice. Counters: "routerCpuS" and "ffmpegCpuS" per 300
// frames, "cpuOverFfmpeg" their ratio (target at most 1.1),
// "routerMsPerFrame" and "ffmpegMsPerFrame", the router's CPU split by stage
// in ms a frame by its threads ("decodeMs", "composeMs" with the GPU thread,
// the rasterizer's and the shared pool's, whose queues also carry both ends
// of the two links, "encodeMs", "otherMs"), "cpuRoad" (1 when layers were
// blended on the CPU), "encoded", the virtual-camera frames the camera
// client received (the pictures of the 300 units, and the scene's first
// picture when it came before them), and "dropped", the program pictures
// that never reached it: those the feed dropped because its encoder was
// behind, and those the camera socket's queue dropped (each run waits for
// every picture to be either encoded or dropped, never for one that cannot
// come). Needs a GPU device (llvmpipe will do) and loopback; no display.
//
// The benchmark library writes its results to standard output; the
// process's log lines go to standard error so they never interleave with
// them, and the fixture commands write nothing there.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "LiveRouterRig.h"
#include "ProcessCpuTime.h"
#include "kit/compositing/VideoPipeline.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/media/ImageFileReader.h"
#include "kit/media/codecs/HEVCAccessUnits.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/settings/PersistentSettings.h"

namespace {

using namespace sorven;
constexpr int frames = 300;

// CPU seconds of each of this process's threads by thread id, with names.
struct ThreadTimes {
    std::map<std::string, std::pair<std::string, double>> byThread;

    static ThreadTimes now() {
        ThreadTimes times;
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream statFile(task.path() / "stat");
            std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
            const auto close = stat.rfind(')');
            const auto open = stat.find('(');
            if (close == std::string::npos || open == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            double user = 0, system = 0;
            // Fields 3 on: state, then utime and stime are the 12th and 13th after it.
            for (int i = 0; i < 13 && fields >> field; ++i) {
                if (i == 11) user = std::stod(field);
                if (i == 12) system = std::stod(field);
            }
            times.byThread[task.path().filename()] = {stat.substr(open + 1, close - open - 1), (user + system) / tick};
        }
        return times;
    }
};

// The stage a thread works for, by its name: codec threads are named after
// their codec's queue (FFmpeg's and x265's workers inherit the name); the
// compositing queue runs on the shared pool, whose other work here is a hop
// per picture; the GPU thread and the rasterizer's threads draw.
std::string stageOf(const std::string& name) {
    const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (has("Decoder")) return "decode";
    if (has("Encoder")) return "encode";
    if (has("GPU") || has("llvmpipe") || has("pool")) return "compose";
    return "other";
}

// The CPU each stage used between two samples.
std::map<std::string, double> stageSplit(const ThreadTimes& before, const ThreadTimes& after) {
    std::map<std::string, double> split{{"decode", 0}, {"compose", 0}, {"encode", 0}, {"other", 0}};
    for (const auto& [tid, entry] : after.byThread) {
        const auto earlier = before.byThread.find(tid);
        const double used = entry.second - (earlier != before.byThread.end() ? earlier->second.second : 0);
        split[stageOf(entry.first)] += used;
    }
    return split;
}

struct Fixture {
    std::filesystem::path dir;
    std::vector<ByteBuffer> units;
    std::shared_ptr<const Image> a, b;
    std::string error;

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorven-router-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error = "could not make a work folder";
            return;
        }
        dir = pattern;
        // The engine reads the user's settings: a folder of the run's own,
        // before anything reads them, with the watermark off (the ffmpeg
        // line draws none).
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        PersistentSettings::watermarkOn().setWrappedValue(false);
        const auto ffmpeg = std::string("ffmpeg -nostdin -v error -y ");
        const auto made =
            std::system((ffmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " + std::to_string(frames) +
                         " -vf scale=out_range=full -pix_fmt yuvj420p -color_range pc -c:v libx265 -preset ultrafast"
                         " -x265-params keyint=30:bframes=0:open-gop=0:log-level=error '" +
                         (dir / "phone.h265").string() + "' >/dev/null")
                            .c_str()) == 0 &&
            std::system((ffmpeg + "-f lavfi -i color=c=red@0.8:size=480x270,format=rgba -frames:v 1 '" +
                         (dir / "a.png").string() + "' >/dev/null")
                            .c_str()) == 0 &&
            std::system((ffmpeg + "-f lavfi -i color=c=blue@0.6:size=480x270,format=rgba -frames:v 1 '" +
                         (dir / "b.png").string() + "' >/dev/null")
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
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

// Each overlay of a run is named anew, so the process's overlay caches
// convert it once a run, and whether a run blended layers on the CPU shows in
// the plane cache's count.
std::shared_ptr<OverlayImage> benchOverlay(Quad position, std::shared_ptr<const Image> image) {
    static int made = 0;
    OverlayImage::Content content;
    content.imageName = "bench-" + std::to_string(++made) + ".png";
    content.position = position;
    auto overlay = std::make_shared<OverlayImage>(makeUuidBytes(), content);
    overlay->setImage(std::move(image));
    return overlay;
}

enum class Road { cpu, gl, themeFilter, cameraOnly };

struct RouterRun {
    double cpuSeconds = 0;
    double encoderOpenCpuSeconds = 0;
    std::map<std::string, double> stages;
    int encoded = 0;
    int dropped = 0;
    bool cpuRoad = false;
    std::string error;
};

std::shared_ptr<Scene> phoneScene() {
    auto scene = Scene::make("Bench");
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(
        Camera::networkCamera(NetworkDevice::make(bench::LiveRouterRig::phoneID, "Phone", nullptr)))));
    return scene;
}

// The entries of the process's overlay plane cache, read where it is kept.
std::size_t overlayPlanes() {
    return VideoPipeline::pipelineQueue().sync([] { return OverlayPlaneCache::shared().count(); });
}

RouterRun routerRun(const Fixture& fixture, Road road) {
    auto scene = phoneScene();
    if (road == Road::themeFilter) scene->setTheme(Theme::berlin);
    // Top-left and bottom-right quarters.
    if (road != Road::cameraOnly)
        scene->setOverlays({benchOverlay(Quad{{-1, 0}, {0, 0}, {-1, 1}, {0, 1}}, fixture.a),
                            benchOverlay(Quad{{0, -1}, {1, -1}, {0, 0}, {1, 0}}, fixture.b)});
    bench::LiveRouterRig::Options options;
    options.scenes = {scene};
    if (road == Road::cpu || road == Road::gl) options.composePlainScenesOnCpu = road == Road::cpu;
    options.socketFolder = fixture.dir;
    options.cameraClient = true;
    const std::size_t planesBefore = overlayPlanes();

    RouterRun run;
    bench::LiveRouterRig rig(std::move(options));
    if (!rig.error().empty()) {
        run.error = rig.error();
        return run;
    }
    auto& router = rig.router();
    // The encoder opens before the clock starts: opening a real-time
    // software encoder warms it up (a few throw-away pictures), a cost paid
    // once a process, not a picture's; it is counted on its own.
    const double opening = bench::cpuSeconds();
    auto open = std::make_shared<std::atomic<bool>>(false);
    router.prepareVirtualCameraEncoder([open] {
        *open = true;
        MainLoop::shared().post([] {});
    });
    MainLoop::shared().runUntil([&] { return open->load(); }, std::chrono::seconds(60));
    run.encoderOpenCpuSeconds = bench::cpuSeconds() - opening;

    const double start = bench::cpuSeconds();
    const auto threadsBefore = ThreadTimes::now();
    std::atomic<int> program{0}, encoded{0};
    CancellableSet counting;
    counting.insert(router.currentRenderedSampleBufferPublisher().sink([&](const std::optional<SampleBuffer>& p) {
        if (!p) return;
        program += 1;
        MainLoop::shared().post([] {});
    }));
    counting.insert(router.dalEncoder().elementaryStream().sink([&](const ByteBuffer&) {
        encoded += 1;
        MainLoop::shared().post([] {});
    }));
    MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(10));
    // One unit at a time, each once the previous one is on the program:
    // the real-time compositor drops what comes while two are on the GPU.
    // The encoder is kept behind by fewer pictures than the router lets
    // wait for it. A picture stops waiting only once its encode call has
    // returned, which can be after its frame came out: so one picture more
    // than the encoded frames show may wait. A picture the feed dropped all
    // the same (the encoder behind under load) never comes out, so it counts
    // as done.
    constexpr int allowedBehind = AVServerRouter::dalMaximumWaitingPictures - 2;
    const auto done = [&] { return encoded.load() + static_cast<int>(router.virtualCameraDroppedPictures()); };
    for (int i = 0; i < frames; ++i) {
        MainLoop::shared().runUntil([&] { return done() + allowedBehind >= program.load(); }, std::chrono::seconds(30));
        const int before = program.load();
        rig.send(fixture.units[i]);
        MainLoop::shared().runUntil([&] { return program.load() > before; }, std::chrono::seconds(30));
    }
    MainLoop::shared().runUntil([&] { return done() >= program.load(); }, std::chrono::seconds(60));
    // The last frames on their way through the camera socket.
    MainLoop::shared().runUntil([&] { return rig.cameraFrames() >= encoded.load(); }, std::chrono::seconds(10));
    run.cpuSeconds = bench::cpuSeconds() - start;
    run.stages = stageSplit(threadsBefore, ThreadTimes::now());
    counting.cancelAll();
    run.encoded = rig.cameraFrames();
    run.dropped = static_cast<int>(router.virtualCameraDroppedPictures()) + (encoded.load() - run.encoded);
    run.cpuRoad = overlayPlanes() > planesBefore;
    return run;
}

// The inputs, made once for every case; nothing (the case skipped with the
// reason) without a GPU device or when they could not be made.
const Fixture* readyFixture(benchmark::State& state) {
    bench::configureBenchOnce();
    // First: it gives the process its settings folder, which choosing the
    // GPU device reads.
    static Fixture fixture;
    if (!fixture.error.empty()) {
        state.SkipWithError(fixture.error.c_str());
        return nullptr;
    }
    if (!SharedGpu::device()) {
        state.SkipWithError("no GPU device");
        return nullptr;
    }
    return &fixture;
}

void BM_LiveRouterAgainstFfmpeg(benchmark::State& state, Road road) {
    const Fixture* ready = readyFixture(state);
    if (!ready) return;
    const Fixture& fixture = *ready;
    const auto png = [&](const char* name) { return (fixture.dir / name).string(); };
    // Through a shell that gives it /dev/null for input and output and then
    // becomes it (exec: same process, so its CPU time is still what is
    // measured): the benchmark's standard output carries the results, and
    // no child may share it.
    std::vector<std::string> ffmpeg{
        "sh", "-c", "exec \"$0\" \"$@\" </dev/null >/dev/null", "ffmpeg", "-nostdin", "-v", "error",
        "-y", "-i", (fixture.dir / "phone.h265").string()};
    if (road != Road::cameraOnly)
        ffmpeg.insert(ffmpeg.end(), {"-i", png("a.png"), "-i", png("b.png"), "-filter_complex",
                                     "[0][1]overlay=0:0[t];[t][2]overlay=W/2:H/2"});
    // The virtual camera's encoder keeps one picture in flight (a camera
    // cannot wait out frame threads' delay), and so does this line: left to
    // itself, libx265 runs several frame threads here, a tenth less CPU for
    // as many pictures of delay.
    ffmpeg.insert(
        ffmpeg.end(),
        {"-c:v", "libx265", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", "5M", "-x265-params",
         "keyint=30:min-keyint=30:open-gop=0:bframes=0:frame-threads=1:log-level=error", "-f", "hevc", "/dev/null"});
    double routerTotal = 0, ffmpegTotal = 0, openTotal = 0;
    RouterRun last;
    std::map<std::string, double> stages;
    for (auto _ : state) {
        last = routerRun(fixture, road);
        if (!last.error.empty()) {
            state.SkipWithError(last.error.c_str());
            return;
        }
        routerTotal += last.cpuSeconds;
        openTotal += last.encoderOpenCpuSeconds;
        for (const auto& [stage, seconds] : last.stages) stages[stage] += seconds;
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
    state.counters["encoderOpenCpuS"] = openTotal / n;
    state.counters["cpuOverFfmpeg"] = ffmpegTotal > 0 ? routerTotal / ffmpegTotal : 0;
    state.counters["routerMsPerFrame"] = routerTotal / n / frames * 1000;
    state.counters["ffmpegMsPerFrame"] = ffmpegTotal / n / frames * 1000;
    for (const auto& [stage, seconds] : stages) state.counters[stage + "Ms"] = seconds / n / frames * 1000;
    state.counters["cpuRoad"] = last.cpuRoad ? 1 : 0;
    state.counters["encoded"] = last.encoded;
    state.counters["dropped"] = last.dropped;
    if (road == Road::themeFilter && last.cpuRoad) state.SkipWithError("a scene with a theme filter took the CPU road");
    if (road == Road::cpu && !last.cpuRoad) state.SkipWithError("the plain scene was not composed on the CPU");
    if (road == Road::gl && last.cpuRoad) state.SkipWithError("the plain scene was composed on the CPU");
}
BENCHMARK_CAPTURE(BM_LiveRouterAgainstFfmpeg, cpu, Road::cpu)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LiveRouterAgainstFfmpeg, gl, Road::gl)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LiveRouterAgainstFfmpeg, themeFilter, Road::themeFilter)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LiveRouterAgainstFfmpeg, cameraOnly, Road::cameraOnly)->Iterations(2)->Unit(benchmark::kSecond);

// The main executor's share of the live path: its CPU time per phone
// picture (the thread that pumps the main loop, on which the router takes
// each decoded picture), for the phone's picture alone ("cameraOnly") and
// for a framed, blurred scene with a masked image overlay, whose phone is
// analysed for faces and the person mask by the real models
// ("framedBlurred", the capability gate forced on). The analysis runs on the
// vision manager's own queue; were it on the main executor, its 10-20 ms an
// inference would show here. Counters: "mainMsPerPicture", "pictures" (on
// the program) and "faces"/"masks" (results that reached the main loop).
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct MainRun {
    double mainSeconds = 0;
    int pictures = 0;
    int faces = 0;
    int masks = 0;
    std::string error;
};

MainRun mainExecutorRun(const Fixture& fixture, bool framedBlurred) {
    auto scene = phoneScene();
    if (framedBlurred) {
        scene->setAutoFraming(true);
        scene->setBlurred(true);
        auto masked = benchOverlay(Quad{{-1, 0}, {0, 0}, {-1, 1}, {0, 1}}, fixture.a);
        masked->update([](OverlayImage::Content& content) { content.isMasked = true; });
        scene->setOverlays({masked});
    }
    bench::LiveRouterRig::Options options;
    options.scenes = {scene};
    options.socketFolder = fixture.dir;
    vision::forceVisionCapable(framedBlurred);

    MainRun run;
    {
        bench::LiveRouterRig rig(std::move(options));
        if (!rig.error().empty()) {
            run.error = rig.error();
            vision::forceVisionCapable(std::nullopt);
            return run;
        }
        auto& router = rig.router();
        std::atomic<int> program{0};
        auto counting = router.currentRenderedSampleBufferPublisher().sink([&](const std::optional<SampleBuffer>& p) {
            if (!p) return;
            program += 1;
            MainLoop::shared().post([] {});
        });
        std::shared_ptr<VisionManager> manager;
        MainLoop::shared().runUntil(
            [&] { return (manager = router.visionManager(bench::LiveRouterRig::phoneID)) != nullptr; },
            std::chrono::seconds(30));
        if (!manager) {
            run.error = "the router has no vision manager for the phone";
            vision::forceVisionCapable(std::nullopt);
            return run;
        }
        CancellableSet results;
        results.insert(manager->faceObservationsPublisher().sink([&](const auto&) { run.faces += 1; }));
        results.insert(manager->personSegmentationMaskPublisher().sink([&](const auto&) { run.masks += 1; }));
        // The models load with the first analysis; one picture before the
        // measured ones, so the load is not counted on either side.
        rig.send(fixture.units[0]);
        MainLoop::shared().runUntil([&] { return program.load() > 0; }, std::chrono::seconds(30));
        if (framedBlurred) MainLoop::shared().runUntil([&] { return run.masks > 0; }, std::chrono::seconds(30));

        const int first = program.load();
        const double start = threadCpuSeconds();
        // One unit at a time, each once the previous one is on the program,
        // at no faster than 30 a second, as a phone sends them.
        for (int i = 1; i < frames; ++i) {
            const int before = program.load();
            const auto due = HostClock::shared().now() + std::chrono::milliseconds(33);
            rig.send(fixture.units[i]);
            MainLoop::shared().runUntil([&] { return program.load() > before; }, std::chrono::seconds(30));
            if (const auto left = due - HostClock::shared().now(); left > Duration::zero())
                MainLoop::shared().runFor(left);
        }
        run.mainSeconds = threadCpuSeconds() - start;
        run.pictures = program.load() - first;
        results.cancelAll();
        counting.cancel();
    }
    vision::forceVisionCapable(std::nullopt);
    return run;
}

void BM_LiveRouterMainExecutorPerPhonePicture(benchmark::State& state, bool framedBlurred) {
    const Fixture* ready = readyFixture(state);
    if (!ready) return;
    const Fixture& fixture = *ready;
    double mainSeconds = 0;
    int pictures = 0;
    MainRun last;
    for (auto _ : state) {
        last = mainExecutorRun(fixture, framedBlurred);
        if (!last.error.empty()) {
            state.SkipWithError(last.error.c_str());
            return;
        }
        mainSeconds += last.mainSeconds;
        pictures += last.pictures;
    }
    state.counters["mainMsPerPicture"] = pictures > 0 ? mainSeconds / pictures * 1000 : 0;
    state.counters["pictures"] = last.pictures;
    state.counters["faces"] = last.faces;
    state.counters["masks"] = last.masks;
    if (framedBlurred && (last.faces == 0 || last.masks == 0)) state.SkipWithError("the phone was not analysed");
}
BENCHMARK_CAPTURE(BM_LiveRouterMainExecutorPerPhonePicture, cameraOnly, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LiveRouterMainExecutorPerPhonePicture, framedBlurred, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
