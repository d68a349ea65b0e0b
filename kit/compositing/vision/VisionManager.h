// Face rectangles and the person mask of one video source. Whoever delivers
// the source's pictures feeds them to `analyze`; which analyses run is
// switched by two flags. Results are published through two observable
// values: the faces of the latest face request and the mask of the latest
// segmentation request.
//
// Rules of the per-frame path:
//   - nothing runs unless the capability gate (VisionGate.h) allows it: the
//     per-frame path asks without waiting (no analysis until the gate has
//     decided), the one-shots wait for its decision when off the main loop;
//   - faces first, then the mask, for the same picture;
//   - face requests are spaced more than 0.25 s apart (a spacing of exactly
//     0.25 s is skipped); the time is stamped before the request runs, so a
//     failed request counts too; the mask runs for every picture;
//   - a request that completes with an error publishes nothing; one that
//     cannot be performed is dropped silently;
//   - turning a flag off keeps the last published value.
// The one-shots analyse a single picture on the calling thread and leave the
// manager's state alone.
//
// Threads: no queue of its own. `analyze` runs on the thread that delivers
// the pictures (one thread at a time per manager) and publishes there,
// before it returns; the flags may be set from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/compositing/vision/VisionAnalyzer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Clock.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class VisionManager {
public:
    using AnalyzerFactory = std::function<std::unique_ptr<VisionAnalyzer>()>;
    using Gate = std::function<bool()>;

    static constexpr Duration faceObservationsSamplingInterval = std::chrono::milliseconds(250);

    // OpenCV analysers (loaded on first use), the capability gate, the host
    // clock.
    VisionManager();
    // For tests: the analysers, the gate of the per-frame path and the clock
    // to use, and the gate of the one-shots (the same gate when none).
    // `clock` must outlive the manager.
    VisionManager(AnalyzerFactory analyzers, Gate gate, const Clock& clock, Gate oneShotGate = nullptr);
    ~VisionManager();
    VisionManager(const VisionManager&) = delete;
    VisionManager& operator=(const VisionManager&) = delete;

    bool shouldDetectFaces() const { return shouldDetectFaces_.load(); }
    void setShouldDetectFaces(bool on) { shouldDetectFaces_.store(on); }
    bool shouldGeneratePersonSegmentationMask() const { return shouldGenerateMask_.load(); }
    void setShouldGeneratePersonSegmentationMask(bool on) { shouldGenerateMask_.store(on); }

    // Nothing before the first completed face request (or when its results
    // were missing); an empty list when it found no face.
    std::optional<FaceObservations> faceObservations() const { return faceObservations_.get(); }
    AnyPublisher<std::optional<FaceObservations>> faceObservationsPublisher() const {
        return faceObservations_.publisher();
    }
    // An 'L00h' buffer of the analysed picture's size; keeps one buffer of
    // its pool while held (PixelBufferPool.h).
    std::optional<PixelBuffer> personSegmentationMask() const { return personSegmentationMask_.get(); }
    AnyPublisher<std::optional<PixelBuffer>> personSegmentationMaskPublisher() const {
        return personSegmentationMask_.publisher();
    }

    // The per-frame entry.
    void analyze(const PixelBuffer& picture);
    // Its two halves; they look at neither the flags nor the gate.
    void analyzeFaces(const PixelBuffer& picture);
    void analyzePersonSegmentation(const PixelBuffer& picture);

    // Loads the per-frame analysis of the switched-on flags now instead of
    // with the first picture (it takes a few hundred milliseconds); on the
    // feeding thread, or before feeding starts.
    void prepare();

    // One-shots: the handler is called once, on the calling thread, before
    // these return; an empty list or nothing when the analysis did not run.
    void detectFaces(const PixelBuffer& picture, const std::function<void(FaceObservations)>& completionHandler);
    void generatePersonSegmentationMask(const PixelBuffer& picture,
                                        const std::function<void(std::optional<PixelBuffer>)>& completionHandler);

private:
    VisionAnalyzer& sequenceAnalyzer();
    VisionAnalyzer& oneShotAnalyzer();

    std::atomic<bool> shouldDetectFaces_{false};
    LatestFrameStream<FaceObservations> faceObservations_;
    std::atomic<bool> shouldGenerateMask_{false};
    LatestFrameStream<PixelBuffer> personSegmentationMask_;

    AnalyzerFactory makeAnalyzer_;
    Gate gate_;
    Gate oneShotGate_;
    const Clock& clock_;
    // Owned by the feeding thread.
    std::unique_ptr<VisionAnalyzer> sequenceAnalyzer_;
    std::optional<Instant> faceDetectionRequestTimestamp_;
    // The one-shots may come from any thread.
    std::mutex oneShotMutex_;
    std::unique_ptr<VisionAnalyzer> oneShotAnalyzer_;
};

}  // namespace sorven
