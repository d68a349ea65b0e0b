#include "tools/sorven-live/LiveRouterRun.h"

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>

#include "kit/compositing/VideoPipeline.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Timer.h"
#include "kit/scenes/SceneListFile.h"
#include "kit/wiring/Engine.h"
#include "tools/console/JsonLines.h"
#include "tools/console/VisionReport.h"
#include "tools/sorven-live/LiveExport.h"

namespace sorven::live_tool {

namespace {

// Pictures counted per key, in all and by the second of the run they came
// in (counted from the start, on the steady clock): a report that runs late
// on a busy main loop still gives each second its own pictures.
class Tally {
public:
    explicit Tally(std::chrono::steady_clock::time_point start) : start_(start) {}
    void add(const std::string& key) {
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
        MutexLock lock(mutex_);
        ++seconds_[second.count() + 1][key];
        ++total_[key];
    }
    // The counts of second `n` (from 1); that second and those before go.
    nlohmann::json takeSecond(std::int64_t n) {
        MutexLock lock(mutex_);
        auto it = seconds_.find(n);
        auto counts = toJson(it == seconds_.end() ? std::map<std::string, int>{} : it->second);
        seconds_.erase(seconds_.begin(), seconds_.upper_bound(n));
        return counts;
    }
    nlohmann::json total() const {
        MutexLock lock(mutex_);
        return toJson(total_);
    }
    int totalOf(const std::string& key) const {
        MutexLock lock(mutex_);
        auto it = total_.find(key);
        return it == total_.end() ? 0 : it->second;
    }

private:
    static nlohmann::json toJson(const std::map<std::string, int>& counts) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, n] : counts) object[key] = n;
        return object;
    }
    const std::chrono::steady_clock::time_point start_;
    mutable Mutex mutex_;
    std::map<std::int64_t, std::map<std::string, int>> seconds_ SORVEN_GUARDED_BY(mutex_);
    std::map<std::string, int> total_ SORVEN_GUARDED_BY(mutex_);
};

// The crop of each automatically framed scene's live compositor, as last
// read on the compositing queue.
class Crops {
public:
    void set(const std::string& title, const Rect& crop) {
        MutexLock lock(mutex_);
        crops_[title] = {{"x", crop.minX()}, {"y", crop.minY()}, {"width", crop.width()}, {"height", crop.height()}};
    }
    nlohmann::json json() const {
        MutexLock lock(mutex_);
        return crops_;
    }

private:
    mutable Mutex mutex_;
    nlohmann::json crops_ SORVEN_GUARDED_BY(mutex_) = nlohmann::json::object();
};

}  // namespace

int runLiveRouter(const LiveRouterOptions& options, bool verbose) {
    std::string error;
    auto scenes = readSceneListFile(options.projectPath, error);
    if (!scenes) {
        tools::JsonLines::shared().print("error", {{"project", options.projectPath}, {"message", error}});
        return 1;
    }
    std::map<UuidBytes, std::string> titles;
    for (const auto& scene : *scenes) titles[scene->id()] = scene->title();

    // Whether the scenes get faces and masks is known once the calibration
    // has run; it starts now so that it is done before the first picture.
    CancellableSet visionReport;
    visionReport.insert(vision::VisionGate::shared().outcomePublisher().sink(
        [](const std::optional<vision::VisionGate::Outcome>& outcome) {
            if (outcome) tools::JsonLines::shared().print("vision", tools::visionReport(*outcome));
        }));
    vision::startVisionCalibration();

    if (!options.usbmuxdPath.empty()) UsbmuxdEndpoint::setPath(options.usbmuxdPath);
    // This thread runs the main loop, as the application's GUI thread does.
    const MainLoop::HostScope mainLoopHost;
    // The application's live side, made as the application makes it, with
    // the scene list in place of a project and the links where asked.
    auto engineOptions =
        Engine::Options::only({Engine::Part::broadcaster, Engine::Part::devices, Engine::Part::displays,
                               Engine::Part::captureSessions, Engine::Part::links, Engine::Part::videoRouter});
    engineOptions.links.wirelessLocalEndpoint = NetworkEndpoint::hostPort(options.bind, options.port);
    engineOptions.links.dalSocketPath = options.socketPath;
    engineOptions.scenes = *scenes;
    engineOptions.verboseFFmpegLog = verbose;
    Engine engine(std::move(engineOptions));
    auto* server = &engine.links();
    auto& sessions = engine.captureSessions();
    auto* router = &engine.videoRouter();
    // The virtual camera's encoder opens (and warms up) on its own queue
    // before the measurement goes on, as when the router's construction
    // opened it: its warm-up does not overlap the first pictures.
    auto encoderOpen = std::make_shared<std::atomic<bool>>(false);
    router->prepareVirtualCameraEncoder([encoderOpen] {
        *encoderOpen = true;
        MainLoop::shared().post([] {});
    });
    MainLoop::shared().runUntil([&] { return encoderOpen->load(); }, std::chrono::seconds(120));

    const auto start = std::chrono::steady_clock::now();
    Tally scenePictures(start), phonePictures(start), programPictures(start), cameraFrames(start);
    CancellableSet counting;
    counting.insert(
        router->sceneVideoOutputsPublisher().sink([&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            if (!output) return;
            auto it = titles.find(output->sceneID);
            scenePictures.add(it == titles.end() ? uuidToString(output->sceneID) : it->second);
        }));
    counting.insert(router->networkVideoOutputsPublisher().sink(
        [&](const std::optional<AVServerRouter::NetworkVideoOutput>& output) {
            if (output) phonePictures.add(output->deviceID);
        }));
    counting.insert(router->currentRenderedSampleBufferPublisher().sink([&](const std::optional<SampleBuffer>& p) {
        if (p) programPictures.add("program");
    }));
    counting.insert(
        router->dalEncoder().elementaryStream().sink([&](const ByteBuffer&) { cameraFrames.add("frames"); }));

    // The application's order at launch.
    server->startListeningForWirelessConnections();
    server->startListeningForDALClients();
    if (options.usb) server->startBrowsingForWiredConnections();
    MainLoop::shared().post([&sessions] { sessions.startUsedCaptureSessions(); });
    // Until the phone listener has its port, a phone cannot be pointed at it.
    MainLoop::shared().runUntil([&] { return server->wirelessListener().port().has_value(); },
                                std::chrono::seconds(10));
    const auto port = server->wirelessListener().port();
    if (!port) {
        tools::JsonLines::shared().print("error", {{"message", "cannot listen for phones on " + options.bind}});
        return 1;
    }
    tools::JsonLines::shared().print("listening", {{"port", *port}, {"socket", server->dalSocketPath()}});

    // The crops are read where the compositors keep them; a read may land
    // after this function has returned, hence the shared holder.
    auto crops = std::make_shared<Crops>();
    auto readCrops = [&] {
        for (const auto& scene : *scenes) {
            if (!scene->isAutoFraming() || !router->hasPipelines(scene->id())) continue;
            auto live = router->pipelines(scene).livePipeline;
            VideoPipeline::pipelineQueue().post(
                [crops, live, title = scene->title()] { crops->set(title, live->autoFramer().currentFrame); });
        }
    };

    std::unique_ptr<LiveExport> liveExport;
    if (options.exportClip) liveExport = std::make_unique<LiveExport>(*options.exportClip);

    // Each second is reported once it is over, with the pictures that came
    // in it, however late the report runs.
    std::int64_t index = 0;
    auto report = Timer::repeating(MainLoop::shared(), std::chrono::seconds(1), [&] {
        readCrops();
        const auto over = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        while (index < over.count()) {
            ++index;
            const int program = programPictures.takeSecond(index).value("program", 0);
            tools::JsonLines::shared().print("pictures",
                                             {{"second", index},
                                              {"scenes", scenePictures.takeSecond(index)},
                                              {"program", program},
                                              {"phones", phonePictures.takeSecond(index)},
                                              {"cameraFrames", cameraFrames.takeSecond(index).value("frames", 0)},
                                              {"framing", crops->json()}});
            // The export starts into a live path in full swing.
            if (liveExport && program > 0) liveExport->start();
        }
    });
    MainLoop::shared().runFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(options.seconds)));
    report.cancel();
    counting.cancelAll();
    tools::JsonLines::shared().print("summary", {{"project", options.projectPath},
                                                 {"scenes", scenePictures.total()},
                                                 {"program", programPictures.totalOf("program")},
                                                 {"phones", phonePictures.total()},
                                                 {"cameraFrames", cameraFrames.totalOf("frames")}});
    server->stopListeningForDALClients();
    if (programPictures.totalOf("program") > 0) return 0;
    // The run fails for want of pictures; the reason goes with it.
    std::ostringstream ran;
    ran << " in the " << options.seconds << " s the scenes ran";
    const std::string why =
        (phonePictures.total().empty() ? "no phone sent a picture" : "no program picture was composed") + ran.str();
    if (liveExport) liveExport->didNotStart(why);
    tools::JsonLines::shared().print("error", {{"message", why}});
    return 1;
}

}  // namespace sorven::live_tool
