/*
 * Runs face detection and person segmentation on pictures along two separate routes. On the
 * per-frame route a picture is parked in a one-place slot, a queued task takes it, perform runs
 * the requests that the flags and the gate let through, and publish passes the completed ones to
 * the observable values. The one-shot route has its own gate, analyser and mutex and answers
 * through a handler. The per-frame analyser and the face timestamp have no lock, so their uses
 * must not overlap.
 */
#include "kit/compositing/vision/VisionManager.h"

#include "kit/compositing/vision/OpenCvVisionAnalyzer.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"

namespace sorven {

VisionManager::VisionManager(Executor& results, const Clock& clock)
    : VisionManager([] { return std::make_unique<OpenCvVisionAnalyzer>(); }, &vision::isVisionCapable, clock,
                    &vision::awaitVisionCapable, Queues{results}) {}

// The initialisers depend on the order of the members. An empty oneShotGate falls back to gate_,
// which must already be set, and analysisQueue_ may bind to *ownQueue_, so ownQueue_ has to be
// declared before it.
VisionManager::VisionManager(AnalyzerFactory analyzers, Gate gate, const Clock& clock, Gate oneShotGate, Queues queues)
    : makeAnalyzer_(std::move(analyzers)),
      gate_(std::move(gate)),
      oneShotGate_(oneShotGate ? std::move(oneShotGate) : gate_),
      clock_(clock),
      ownQueue_(queues.analysis
                    ? nullptr
                    : std::make_unique<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.VisionManager"))),
      analysisQueue_(queues.analysis ? *queues.analysis : *ownQueue_),
      resultsExecutor_(queues.results) {}

VisionManager::~VisionManager() {
    // Waits for an analysis running now; what is queued is dropped.
    safety_.cancel();
}

VisionAnalyzer& VisionManager::sequenceAnalyzer() {
    if (!sequenceAnalyzer_) sequenceAnalyzer_ = makeAnalyzer_();
    return *sequenceAnalyzer_;
}

// The caller holds oneShotMutex_ for as long as it uses the returned analyser, not just for this
// call.
VisionAnalyzer& VisionManager::oneShotAnalyzer() {
    if (!oneShotAnalyzer_) oneShotAnalyzer_ = makeAnalyzer_();
    return *oneShotAnalyzer_;
}

void VisionManager::analyze(const PixelBuffer& picture) {
    if (!shouldDetectFaces() && !shouldGeneratePersonSegmentationMask()) return;
    // Starts as the new picture and holds the displaced one after the swap. If A is being analysed
    // and B waits when C arrives, C takes the slot, B leaves in `replaced`, and scheduled_ is
    // still true, so no second task is posted.
    std::optional<PixelBuffer> replaced{picture};
    {
        MutexLock lock(waitingMutex_);
        waiting_.swap(replaced);
        if (scheduled_) return;  // the queued run takes the newest
        scheduled_ = true;
    }
    // Posted after the lock is released, because analyzeWaiting takes waitingMutex_ itself and an
    // executor that ran the task at once would block on it.
    analysisQueue_.post(safety_.wrap([this] {
        SORVEN_DCHECK_RUN_ON(analysisQueue_);
        analyzeWaiting();
    }));
    // `replaced` (a picture nobody analysed) goes back to its pool here,
    // outside the lock.
}

void VisionManager::analyzeWaiting() {
    std::optional<PixelBuffer> picture;
    {
        MutexLock lock(waitingMutex_);
        // Swapping with an empty optional also clears the slot, so a picture that arrives during
        // the analysis is found by the check at the end.
        picture.swap(waiting_);
    }
    if (picture) {
        // The flags and the gate are read when the analysis starts: a flag
        // turned off meanwhile stops it.
        auto results = perform(*picture, shouldDetectFaces(), shouldGeneratePersonSegmentationMask());
        picture.reset();
        if (results.faces || results.mask)
            resultsExecutor_.post(
                safety_.wrap([this, results = std::move(results)]() mutable { publish(std::move(results)); }));
    }
    {
        MutexLock lock(waitingMutex_);
        // The check and the clearing of scheduled_ share one lock. A picture stored before it is
        // seen here, and one stored after it finds scheduled_ false and posts its own task. Split
        // in two, they could leave a picture in the slot with no task to take it.
        if (!waiting_) {
            scheduled_ = false;
            return;
        }
    }
    // Queued again rather than looped, so a busy source shares the pool's
    // threads with the other queues.
    analysisQueue_.post(safety_.wrap([this] {
        SORVEN_DCHECK_RUN_ON(analysisQueue_);
        analyzeWaiting();
    }));
}

// Goes past the slot and the queue and uses the per-frame analyser directly, which is why it must
// not be mixed with analyze.
void VisionManager::analyzeNow(const PixelBuffer& picture) {
    publish(perform(picture, shouldDetectFaces(), shouldGeneratePersonSegmentationMask()));
}

VisionManager::Results VisionManager::perform(const PixelBuffer& picture, bool faces, bool mask) {
    Results results;
    // The gate is asked once per request, so if it opens between the two, this picture gets a mask
    // but no faces.
    if (faces && gate_()) results.faces = performFaces(picture);
    if (mask && gate_()) results.mask = performPersonSegmentation(picture);
    return results;
}

void VisionManager::publish(Results results) {
    // Every completed request publishes, changed or not; faces first.
    if (results.faces) faceObservations_.set(std::move(*results.faces));
    // The outer optional tells whether the request completed and the inner one is the value, so a
    // completed request without results replaces the last value with nothing.
    if (results.mask) personSegmentationMask_.set(std::move(*results.mask));
}

void VisionManager::prepare() {
    // The answer is ignored; asking is what makes the analyser load the request. The gate is not
    // consulted here.
    if (shouldDetectFaces()) sequenceAnalyzer().hasFaceRequest();
    if (shouldGeneratePersonSegmentationMask()) sequenceAnalyzer().hasPersonSegmentationRequest();
}

// The spacing of face requests still applies, so a call that comes too soon publishes nothing.
void VisionManager::analyzeFaces(const PixelBuffer& picture) { publish({performFaces(picture), std::nullopt}); }

void VisionManager::analyzePersonSegmentation(const PixelBuffer& picture) {
    publish({std::nullopt, performPersonSegmentation(picture)});
}

std::optional<std::optional<FaceObservations>> VisionManager::performFaces(const PixelBuffer& picture) {
    const Instant now = clock_.now();
    // With a request stamped at 1000 ms, pictures at 1100 and 1250 ms are skipped, and one at 1251
    // ms runs and sets the new stamp.
    if (faceDetectionRequestTimestamp_ && now - *faceDetectionRequestTimestamp_ <= faceObservationsSamplingInterval)
        return std::nullopt;
    auto& analyzer = sequenceAnalyzer();
    // Checked before the stamp is set, so an analyser without a face request does not use up the
    // interval.
    if (!analyzer.hasFaceRequest()) return std::nullopt;
    faceDetectionRequestTimestamp_ = now;
    VisionOutcome<FaceObservations> outcome;
    try {
        outcome = analyzer.detectFaces(picture);
    } catch (const VisionPerformError&) {
        return std::nullopt;
    }
    if (outcome.error) {
        Log::debug("VNDetectFaceRectanglesRequest failed with error: " + *outcome.error);
        return std::nullopt;
    }
    // Empty results become a filled outer optional around an empty inner one, which is published,
    // unlike the std::nullopt of the early returns.
    return std::move(outcome.results);
}

std::optional<std::optional<PixelBuffer>> VisionManager::performPersonSegmentation(const PixelBuffer& picture) {
    auto& analyzer = sequenceAnalyzer();
    if (!analyzer.hasPersonSegmentationRequest()) return std::nullopt;
    VisionOutcome<PixelBuffer> outcome;
    try {
        outcome = analyzer.segmentPerson(picture);
    } catch (const VisionPerformError&) {
        return std::nullopt;
    }
    if (outcome.error) {
        Log::debug("VNGeneratePersonSegmentationRequest failed with error: " + *outcome.error);
        return std::nullopt;
    }
    return std::move(outcome.results);
}
void VisionManager::detectFaces(const PixelBuffer& picture,
                                const std::function<void(FaceObservations)>& completionHandler) {
    if (!oneShotGate_()) {
        completionHandler({});
        return;
    }
    VisionOutcome<FaceObservations> outcome;
    {
        // Held while the analyser is built and while it runs, so one-shots from several threads
        // take turns. The handler is called after the release and may therefore start another
        // one-shot.
        MutexLock lock(oneShotMutex_);
        auto& analyzer = oneShotAnalyzer();
        try {
            if (analyzer.hasFaceRequest()) outcome = analyzer.detectFaces(picture);
        } catch (const VisionPerformError& e) {
            Log::debug(std::string("Error detecting faces: ") + e.what());
            outcome = {};
        }
    }
    if (outcome.error) Log::debug("Error detecting faces: " + *outcome.error);
    // An error, missing results and an analyser without the request end in the same empty list as
    // a picture without faces.
    completionHandler(outcome.error || !outcome.results ? FaceObservations{} : std::move(*outcome.results));
}

void VisionManager::generatePersonSegmentationMask(
    const PixelBuffer& picture, const std::function<void(std::optional<PixelBuffer>)>& completionHandler) {
    // Asked before the mutex is taken, so a wait for the gate's decision does not hold up other
    // one-shots.
    if (!oneShotGate_()) {
        completionHandler(std::nullopt);
        return;
    }
    VisionOutcome<PixelBuffer> outcome;
    {
        MutexLock lock(oneShotMutex_);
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
