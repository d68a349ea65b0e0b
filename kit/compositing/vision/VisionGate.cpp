/*
 * Decides once per gate whether vision analysis may run, and hands out the answer. Starting the
 * gate either publishes a forced answer at once or launches a thread that looks for the model
 * files, times the models and publishes the result. Publishing fills an atomic for cheap polling,
 * an observable outcome for subscribers, and a flag under the mutex for waiting threads. The free
 * functions put a process-wide override in front of the shared gate.
 */
#include "kit/compositing/vision/VisionGate.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/compositing/vision/OpenCvVisionAnalyzer.h"
#include "kit/compositing/vision/VisionModels.h"
#include "kit/core/Log.h"
#include "kit/media/gpu/GpuSettings.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"

namespace sorven::vision {

namespace {

// -1: follow the gate; 0 or 1: forced.
std::atomic<int> forcedAnswer{-1};

// One decimal place: the 16500 microsecond budget reads "16.5 ms".
std::string milliseconds(Duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", std::chrono::duration<double, std::milli>(duration).count());
    return text;
}

// A picture with some structure, so the models take their usual paths
// rather than a shortcut on a flat input.
std::optional<PixelBuffer> calibrationPicture() {
    auto picture =
        PixelBuffer::create(PixelFormat::nv12FullRange, VisionGate::calibrationWidth, VisionGate::calibrationHeight);
    if (!picture || !picture->mutableBaseAddress(0) || !picture->mutableBaseAddress(1)) return std::nullopt;
    const auto lock = picture->lock(false);
    for (int y = 0; y < picture->height(); ++y) {
        auto* row = picture->mutableBaseAddress(0) + static_cast<std::size_t>(y) * picture->bytesPerRow(0);
        // A diagonal ramp, one step brighter every 8 pixels across and every 4 rows down, wrapping
        // at 256: the last pixel is 239 + 269 = 508, stored as 252.
        for (int x = 0; x < picture->width(); ++x) row[x] = static_cast<std::uint8_t>((x / 8 + y / 4) & 0xFF);
    }
    // Half as many chroma rows as luma rows; 128 in both channels is neutral grey.
    for (int y = 0; y < picture->height() / 2; ++y)
        std::memset(picture->mutableBaseAddress(1) + static_cast<std::size_t>(y) * picture->bytesPerRow(1), 128,
                    picture->bytesPerRow(1));
    return picture;
}

// The quickest of a few runs after a first one that sets the network up:
// a run slowed by a passing load elsewhere says little of the steady cost.
template <class F>
Duration quickest(F&& run) {
    constexpr int runs = 3;
    run();
    Duration best = Duration::max();
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min<Duration>(best, std::chrono::steady_clock::now() - start);
    }
    return best;
}

// Uses an analyser of its own, so the networks are freed when this returns. Asking for both models
// first loads them before timing starts.
std::optional<VisionGate::Calibration> calibrateModels(std::string& error) {
    OpenCvVisionAnalyzer analyzer;
    if (!analyzer.hasFaceRequest() || !analyzer.hasPersonSegmentationRequest()) {
        error = "the models could not be loaded";
        return std::nullopt;
    }
    auto picture = calibrationPicture();
    if (!picture) {
        error = "no calibration picture";
        return std::nullopt;
    }
    // Shared by both timings: one failed run voids the whole measurement, since a run that stops
    // early would look cheap. The latest failure is the one reported.
    std::optional<std::string> failure;
    VisionGate::Calibration calibration;
    calibration.mask = quickest([&] {
        if (auto outcome = analyzer.segmentPerson(*picture); outcome.error) failure = outcome.error;
    });
    calibration.faces = quickest([&] {
        if (auto outcome = analyzer.detectFaces(*picture); outcome.error) failure = outcome.error;
    });
    if (failure) {
        error = *failure;
        return std::nullopt;
    }
    return calibration;
}

std::vector<std::string> missingModelFiles() {
    const auto directory = modelsDirectory();
    std::vector<std::string> missing;
    for (const char* file : {faceModelFile, personSegmentationModelFile}) {
        std::error_code code;
        // The error_code form does not throw; a path that cannot be examined counts as missing.
        if (!std::filesystem::is_regular_file(directory / file, code)) missing.push_back((directory / file).string());
    }
    return missing;
}

}  // namespace

VisionGate::Environment VisionGate::Environment::standard() {
    Environment environment;
    environment.forced = [] { return gpu::forceCapableGPUSetting().wrappedValue(); };
    environment.missingModels = missingModelFiles;
    environment.calibrate = calibrateModels;
    return environment;
}

VisionGate& VisionGate::shared() {
    // Held by reference to a heap object, so the destructor, which would wait for a running
    // calibration, is not run at process exit.
    static VisionGate& gate = *new VisionGate(Environment::standard());
    return gate;
}

VisionGate::VisionGate(Environment environment) : environment_(std::move(environment)) {}

VisionGate::~VisionGate() {
    // The thread uses this object, and destroying a joinable std::thread ends the process.
    if (calibration_.joinable()) calibration_.join();
}

// Pure rule without side effects. A mask of 12 ms and faces of 30 ms cost 12 + 30 * 4 / 30 = 16 ms
// a picture and pass; faces of 45 ms make it 18 ms and fail.
VisionGate::Outcome VisionGate::decide(std::optional<bool> forced, const std::vector<std::string>& missingModels,
                                       const std::optional<Calibration>& calibration,
                                       const std::string& calibrationError) {
    if (forced)
        return {*forced,
                *forced ? "forced on by the forceCapableGPU setting" : "forced off by the forceCapableGPU setting",
                std::nullopt};
    if (!missingModels.empty()) {
        std::string files;
        for (const auto& file : missingModels) files += (files.empty() ? "" : ", ") + file;
        return {false, "models missing: " + files, std::nullopt};
    }
    if (!calibration) return {false, "calibration failed: " + calibrationError, std::nullopt};
    const Duration cost = calibration->perPicture();
    const std::string measured = milliseconds(cost) + " a picture at " + std::to_string(calibrationWidth) + "x" +
                                 std::to_string(calibrationHeight) + " (mask " + milliseconds(calibration->mask) +
                                 ", faces " + milliseconds(calibration->faces) + ")";
    // A cost of exactly the budget still passes. Both results carry the measurement, unlike the
    // earlier returns.
    if (cost <= pictureBudget)
        return {true, measured + " within the " + milliseconds(pictureBudget) + " budget", calibration};
    return {false, measured + " over the " + milliseconds(pictureBudget) + " budget", calibration};
}

void VisionGate::start() {
    std::call_once(started_, [this] {
        // Tests whether the setting is present, not its value, so a forced "off" also ends here
        // without a thread.
        if (auto forced = environment_.forced ? environment_.forced() : std::nullopt) {
            publish(decide(forced, {}, std::nullopt, {}));
            return;
        }
        calibration_ = std::thread([this] {
            // The system keeps 15 bytes of a thread's name.
            pthread_setname_np(pthread_self(), "VisionGate.cal");
            auto missing = environment_.missingModels ? environment_.missingModels() : std::vector<std::string>{};
            std::optional<Calibration> calibration;
            std::string error = "nothing to calibrate with";
            // Missing files skip the run; the error text left over does no harm, as decide reports
            // the missing models first.
            if (missing.empty() && environment_.calibrate) calibration = environment_.calibrate(error);
            publish(decide(std::nullopt, missing, calibration, error));
        });
    });
}

// Runs once per gate, on the thread that called start when forced, otherwise on the calibration
// thread.
void VisionGate::publish(Outcome outcome) {
    const std::string line = std::string("Vision analysis ") + (outcome.capable ? "on: " : "off: ") + outcome.reason;
    if (outcome.capable)
        Log::debug(line);
    else
        Log::warning(line);
    // The answer first: a subscriber hearing the outcome may ask for it.
    capable_.store(outcome.capable ? 1 : 0);
    outcome_.set(std::move(outcome));
    // Comes after the outcome is set, so whoever sees the flag finds an outcome. Changing the flag
    // under the mutex keeps a waiter from missing the notification between its check and its wait.
    MutexLock lock(mutex_);
    isDecided_ = true;
    decided_.notifyAll();
}

std::optional<bool> VisionGate::isCapable() const {
    const int capable = capable_.load();
    return capable < 0 ? std::nullopt : std::optional<bool>(capable == 1);
}

VisionGate::Outcome VisionGate::waitForOutcome() {
    start();
    MutexLock lock(mutex_);
    while (!isDecided_) decided_.wait(mutex_);
    // The outcome is not set again after the flag, so it can be copied without the lock, and the
    // dereference holds.
    lock.unlock();
    return *outcome_.get();
}

bool VisionGate::awaitCapable() {
    // Blocking here would stall the main loop, so an undecided gate answers false.
    if (MainLoop::shared().isCurrent()) {
        start();
        return isCapable().value_or(false);
    }
    return waitForOutcome().capable;
}

bool isVisionCapable() {
    // The override comes first, so a forced answer neither creates nor starts the shared gate.
    // Relaxed order is enough because no other data is passed along with this value.
    if (const int forced = forcedAnswer.load(std::memory_order_relaxed); forced >= 0) return forced == 1;
    auto& gate = VisionGate::shared();
    gate.start();
    return gate.isCapable().value_or(false);
}

bool awaitVisionCapable() {
    if (const int forced = forcedAnswer.load(std::memory_order_relaxed); forced >= 0) return forced == 1;
    return VisionGate::shared().awaitCapable();
}

void startVisionCalibration() { VisionGate::shared().start(); }

void forceVisionCapable(std::optional<bool> forced) {
    // An empty value stores -1, which hands the question back to the gate.
    forcedAnswer.store(forced ? (*forced ? 1 : 0) : -1, std::memory_order_relaxed);
}

}  // namespace sorven::vision
