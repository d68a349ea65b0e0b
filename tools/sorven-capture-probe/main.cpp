// sorven-capture-probe: lists the local capture devices and captures one
// source for a while, without the application.
//
//   sorven-capture-probe [--fake-camera ID[:PICTURE]]... [--v4l2-nodes FILE] --list
//   sorven-capture-probe [--fake-camera ID[:PICTURE]]... --capture ID --seconds N
//                        [--faces] [--mask] [--png FILE] [--verbose]
//   sorven-capture-probe [--fake-camera ID[:PICTURE]]... --project FILE --seconds N
//                        [--drawer] [--verbose]
//
// --list prints one JSON line per device ("device"): microphones, then
// cameras, without this system's own virtual camera, which is no camera to
// capture from; without any, one "devices" line with an empty list.
// --capture prints a line per picture ("picture") and per vision result
// ("faces", "mask") for N seconds from the first picture, then a "summary";
// --png writes the last picture. --project runs the capture-session manager
// on the scenes of FILE (a JSON array of scenes) and prints what each source
// delivered once a second ("sessions"), then a "summary"; --drawer opens the
// screen-share drawer.
// --capture and --project first print whether the vision analysis runs
// here ("vision": the capability gate's outcome, after its calibration).
// --faces and --mask run the analysis whatever the gate says (the
// "capturing" line repeats what it says). --fake-camera plugs in a
// fake camera showing PICTURE or a moving pattern. --v4l2-nodes, for tests,
// reads the machine's video nodes from FILE (RecordedV4l2Nodes.h). Exit status: 0 when
// pictures arrived (or the list was printed), 1 otherwise, 2 for bad usage.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ProbeSourceKinds.h"
#include "ProjectProbe.h"
#include "RecordedV4l2Nodes.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/live/capture/CameraDiscovery.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/media/gpu/DepthValue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"
#include "tools/console/JsonLines.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/StderrLogHandler.h"
#include "tools/console/Usage.h"
#include "tools/console/VisionReport.h"

using namespace sorven;
using namespace sorven::tools;

namespace {

constexpr const char* usageText =
    "usage: sorven-capture-probe [--fake-camera ID[:PICTURE]]... [--v4l2-nodes FILE] --list\n"
    "       sorven-capture-probe [--fake-camera ID[:PICTURE]]... --capture ID --seconds N\n"
    "                            [--faces] [--mask] [--png FILE] [--verbose]\n"
    "       sorven-capture-probe [--fake-camera ID[:PICTURE]]... --project FILE --seconds N\n"
    "                            [--drawer] [--verbose]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::exit(usageError("sorven-capture-probe", problem, usageText));
}

const char* fourCC(std::uint32_t code) {
    static thread_local char text[5];
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    text[4] = 0;
    return text;
}

// The mean of a mask, and its value at the picture's centre, from every
// eighth sample in each direction.
nlohmann::json maskSummary(const PixelBuffer& mask) {
    const auto lock = mask.lock(true);
    double sum = 0;
    std::size_t count = 0;
    auto sample = [&](int x, int y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(mask.baseAddress(0) + y * mask.bytesPerRow(0));
        return static_cast<double>(gpu::halfToFloat(row[x]));
    };
    for (int y = 0; y < mask.height(); y += 8)
        for (int x = 0; x < mask.width(); x += 8, ++count) sum += sample(x, y);
    return {{"width", mask.width()},
            {"height", mask.height()},
            {"format", fourCC(mask.pixelFormatType())},
            {"mean", count ? sum / static_cast<double>(count) : 0.0},
            {"center", sample(mask.width() / 2, mask.height() / 2)}};
}

nlohmann::json facesJson(const FaceObservations& faces) {
    auto list = nlohmann::json::array();
    for (const auto& face : faces)
        list.push_back({{"x", face.boundingBox.minX()},
                        {"y", face.boundingBox.minY()},
                        {"width", face.boundingBox.width()},
                        {"height", face.boundingBox.height()},
                        {"confidence", face.confidence}});
    return list;
}

// Waits (running the main loop) for the capability gate and prints its
// outcome; false when it did not decide in time.
bool reportVision() {
    auto& gate = vision::VisionGate::shared();
    gate.start();
    MainLoop::shared().runUntil([&] { return gate.outcome().has_value(); }, std::chrono::seconds(120));
    const auto outcome = gate.outcome();
    if (outcome)
        JsonLines::shared().print("vision", visionReport(*outcome));
    else
        JsonLines::shared().print("vision", {{"capable", false}, {"reason", "calibration did not finish"}});
    return outcome && outcome->capable;
}

int capture(const std::string& id, double seconds, bool faces, bool mask, const std::string& png) {
    const ProbeSourceKind* kind = nullptr;
    for (const auto& k : probeSourceKinds())
        if (k.accepts(id)) {
            kind = &k;
            break;
        }
    std::string error;
    auto opened = kind ? kind->open(id, error) : std::nullopt;
    if (!opened) {
        JsonLines::shared().print("error", {{"id", id}, {"message", kind ? error : "unknown source kind"}});
        return 1;
    }
    const bool rule = reportVision();
    if (faces || mask) vision::forceVisionCapable(true);
    JsonLines::shared().print("capturing", {{"id", id},
                                            {"kind", kind->name},
                                            {"faces", faces},
                                            {"mask", mask},
                                            {"visionCapable", rule},
                                            {"seconds", seconds}});

    auto& session = *opened->session;
    // A source without analysis of its own is analysed here, on its thread.
    std::unique_ptr<VisionManager> ownVision;
    VisionManager* vision = opened->vision;
    if (!vision && (faces || mask)) {
        ownVision = std::make_unique<VisionManager>(MainLoop::shared(), HostClock::shared());
        vision = ownVision.get();
    }
    if (vision) {
        vision->setShouldDetectFaces(faces);
        vision->setShouldGeneratePersonSegmentationMask(mask);
    }

    Mutex mutex;
    std::optional<PixelBuffer> last;
    std::atomic<int> pictures{0}, faceResults{0}, maskResults{0};
    CancellableSet subscriptions;
    if (vision) {
        subscriptions.insert(
            vision->faceObservationsPublisher().sink([&](const std::optional<FaceObservations>& found) {
                ++faceResults;
                JsonLines::shared().print("faces", {{"id", id}, {"faces", found ? facesJson(*found) : nullptr}});
            }));
        subscriptions.insert(vision->personSegmentationMaskPublisher().sink([&](const std::optional<PixelBuffer>& m) {
            ++maskResults;
            JsonLines::shared().print("mask", {{"id", id}, {"mask", m ? maskSummary(*m) : nullptr}});
        }));
    }
    subscriptions.insert(session.output().sink([&](const std::optional<SampleBuffer>& sample) {
        if (!sample || !sample->imageBuffer()) return;
        const auto& picture = *sample->imageBuffer();
        if (ownVision) ownVision->analyzeNow(picture);
        const int index = pictures++;
        JsonLines::shared().print("picture", {{"id", id},
                                              {"index", index},
                                              {"width", picture.width()},
                                              {"height", picture.height()},
                                              {"format", fourCC(picture.pixelFormatType())},
                                              {"pts", sample->presentationTimeStamp().seconds()}});
        if (!png.empty()) {
            MutexLock lock(mutex);
            last = picture;
        }
    }));

    session.start();
    // The time counts from the first picture: opening the source and loading
    // the models come before it.
    const auto window = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    MainLoop::shared().runUntil([&] { return pictures > 0; }, std::chrono::seconds(10));
    const auto deadline = std::chrono::steady_clock::now() + window;
    MainLoop::shared().runUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, window);
    session.stop();
    MainLoop::shared().runUntil([&] { return !session.isRunning(); }, std::chrono::seconds(5));
    subscriptions.cancelAll();

    int status = pictures > 0 ? 0 : 1;
    if (!png.empty()) {
        std::optional<PixelBuffer> picture;
        {
            MutexLock lock(mutex);
            picture = std::move(last);
        }
        if (!picture || writeToPNGFile(*picture, png)) {
            JsonLines::shared().print("error", {{"id", id}, {"message", "no picture written to " + png}});
            status = 1;
        }
    }
    JsonLines::shared().print("summary", {{"id", id},
                                          {"pictures", pictures.load()},
                                          {"faceResults", faceResults.load()},
                                          {"maskResults", maskResults.load()},
                                          {"seconds", seconds}});
    return status;
}

}  // namespace

static int runTool(int argc, char** argv) {
    if (asksForHelp(argc, argv)) return printUsage(usageText);
    bool list = false, faces = false, mask = false, verbose = false, drawer = false;
    std::optional<std::string> captureId, project;
    std::optional<double> seconds;
    std::string png;
    std::vector<FakeCameras::Camera> fakes;
    std::optional<std::string> v4l2Nodes;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--list")
            list = true;
        else if (option == "--capture")
            captureId = value();
        else if (option == "--project")
            project = value();
        else if (option == "--drawer")
            drawer = true;
        else if (option == "--seconds") {
            auto text = value();
            char* end = nullptr;
            const double parsed = std::strtod(text.c_str(), &end);
            if (text.empty() || *end || !(parsed > 0) || parsed > 3600) usage("bad --seconds: " + text);
            seconds = parsed;
        } else if (option == "--faces")
            faces = true;
        else if (option == "--mask")
            mask = true;
        else if (option == "--png")
            png = value();
        else if (option == "--fake-camera") {
            auto parsed = FakeCameras::parse(value());
            if (!parsed || parsed->size() != 1) usage("--fake-camera takes ID or ID:PICTURE");
            fakes.push_back(parsed->front());
        } else if (option == "--v4l2-nodes")
            v4l2Nodes = value();
        else if (option == "--verbose")
            verbose = true;
        else
            usage("unknown option " + option);
    }
    if (int(list) + int(captureId.has_value()) + int(project.has_value()) != 1)
        usage("give one of --list, --capture and --project");
    if ((captureId || project) && !seconds) usage("--capture and --project need --seconds");
    if (drawer && !project) usage("--drawer goes with --project");
    if (project && (faces || mask || !png.empty())) usage("--faces, --mask and --png go with --capture");
    if (list && (faces || mask || !png.empty())) usage("--faces, --mask and --png go with --capture");

    Constants::configureOnce(EnvironmentConstants());
    const auto level = verbose ? LogHandlerLevel::debug : LogHandlerLevel::warning;
    LoggingSystem::bootstrap(
        [level](const std::string& label) { return std::make_unique<StderrLogHandler>(label, level); });
    for (auto& fake : fakes)
        if (!FakeCameras::shared().plug(fake)) usage("bad fake camera " + fake.id);
    if (v4l2Nodes) {
        std::string error;
        auto query = recordedV4l2Nodes(*v4l2Nodes, error);
        if (!query) usage(error);
        CameraDiscovery::replaceV4l2QueryForTesting(std::move(query));
    }

    if (list) {
        bool any = false;
        for (const auto& kind : probeSourceKinds())
            for (auto& line : kind.list()) {
                JsonLines::shared().print("device", std::move(line));
                any = true;
            }
        // Silence would read as a tool that did nothing.
        if (!any) JsonLines::shared().print("devices", {{"devices", nlohmann::json::array()}});
        return 0;
    }
    if (project) reportVision();
    const int status =
        project ? runProject(*project, *seconds, drawer) : capture(*captureId, *seconds, faces, mask, png);
    std::fflush(stdout);
    // Quit without unwinding the process-wide singletons (device browser,
    // pools), which live for the life of the process by design.
    std::_Exit(status);
}

int main(int argc, char** argv) {
    return sorven::tools::runGuarded([&] { return runTool(argc, argv); });
}
