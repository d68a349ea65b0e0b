#include "kit/compositing/vision/VisionManager.h"

#include "kit/compositing/vision/OpenCvVisionAnalyzer.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/Log.h"

namespace sorven {

VisionManager::VisionManager()
    : VisionManager([] { return std::make_unique<OpenCvVisionAnalyzer>(); }, &vision::isVisionCapable,
                    HostClock::shared(), &vision::awaitVisionCapable) {}

VisionManager::VisionManager(AnalyzerFactory analyzers, Gate gate, const Clock& clock, Gate oneShotGate)
    : makeAnalyzer_(std::move(analyzers)),
      gate_(std::move(gate)),
      oneShotGate_(oneShotGate ? std::move(oneShotGate) : gate_),
      clock_(clock) {}

VisionManager::~VisionManager() = default;

VisionAnalyzer& VisionManager::sequenceAnalyzer() {
    if (!sequenceAnalyzer_) sequenceAnalyzer_ = makeAnalyzer_();
    return *sequenceAnalyzer_;
}

VisionAnalyzer& VisionManager::oneShotAnalyzer() {
    if (!oneShotAnalyzer_) oneShotAnalyzer_ = makeAnalyzer_();
    return *oneShotAnalyzer_;
}

void VisionManager::analyze(const PixelBuffer& picture) {
    if (shouldDetectFaces() && gate_()) analyzeFaces(picture);
    if (shouldGeneratePersonSegmentationMask() && gate_()) analyzePersonSegmentation(picture);
}

void VisionManager::prepare() {
    if (shouldDetectFaces()) sequenceAnalyzer().hasFaceRequest();
    if (shouldGeneratePersonSegmentationMask()) sequenceAnalyzer().hasPersonSegmentationRequest();
}

void VisionManager::analyzeFaces(const PixelBuffer& picture) {
    const Instant now = clock_.now();
    if (faceDetectionRequestTimestamp_ && now - *faceDetectionRequestTimestamp_ <= faceObservationsSamplingInterval)
        return;
    auto& analyzer = sequenceAnalyzer();
    if (!analyzer.hasFaceRequest()) return;
    faceDetectionRequestTimestamp_ = now;
    VisionOutcome<FaceObservations> outcome;
    try {
        outcome = analyzer.detectFaces(picture);
    } catch (const VisionPerformError&) {
        return;
    }
    if (outcome.error) {
        Log::debug("VNDetectFaceRectanglesRequest failed with error: " + *outcome.error);
        return;
    }
    // Every completed request publishes, changed or not.
    faceObservations_.set(std::move(outcome.results));
}

void VisionManager::analyzePersonSegmentation(const PixelBuffer& picture) {
    auto& analyzer = sequenceAnalyzer();
    if (!analyzer.hasPersonSegmentationRequest()) return;
    VisionOutcome<PixelBuffer> outcome;
    try {
        outcome = analyzer.segmentPerson(picture);
    } catch (const VisionPerformError&) {
        return;
    }
    if (outcome.error) {
        Log::debug("VNGeneratePersonSegmentationRequest failed with error: " + *outcome.error);
        return;
    }
    personSegmentationMask_.set(std::move(outcome.results));
}

void VisionManager::detectFaces(const PixelBuffer& picture,
                                const std::function<void(FaceObservations)>& completionHandler) {
    if (!oneShotGate_()) {
        completionHandler({});
        return;
    }
    VisionOutcome<FaceObservations> outcome;
    {
        std::lock_guard lock(oneShotMutex_);
        auto& analyzer = oneShotAnalyzer();
        try {
            if (analyzer.hasFaceRequest()) outcome = analyzer.detectFaces(picture);
        } catch (const VisionPerformError& e) {
            Log::debug(std::string("Error detecting faces: ") + e.what());
            outcome = {};
        }
    }
    if (outcome.error) Log::debug("Error detecting faces: " + *outcome.error);
    completionHandler(outcome.error || !outcome.results ? FaceObservations{} : std::move(*outcome.results));
}

void VisionManager::generatePersonSegmentationMask(
    const PixelBuffer& picture, const std::function<void(std::optional<PixelBuffer>)>& completionHandler) {
    if (!oneShotGate_()) {
        completionHandler(std::nullopt);
        return;
    }
    VisionOutcome<PixelBuffer> outcome;
    {
        std::lock_guard lock(oneShotMutex_);
        auto& analyzer = oneShotAnalyzer();
        try {
            if (analyzer.hasPersonSegmentationRequest()) outcome = analyzer.segmentPerson(picture);
        } catch (const VisionPerformError& e) {
            Log::debug(std::string("Error generating segmentation mask: ") + e.what());
            outcome = {};
        }
    }
    if (outcome.error) Log::debug("Error generating segmentation mask: " + *outcome.error);
    completionHandler(outcome.error ? std::nullopt : std::move(outcome.results));
}

}  // namespace sorven
