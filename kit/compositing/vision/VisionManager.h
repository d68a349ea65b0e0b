// Face rectangles and the person mask of one video source. Whoever delivers
// the source's pictures feeds them to `analyze` (or `analyzeNow`); which
// analyses run is switched by two flags. Results are published through two
// observable values: the faces of the latest face request and the mask of
// the latest segmentation request.
//
// Rules of the per-frame path:
//   - nothing runs unless the capability gate (VisionGate.h) allows it: the
//     per-frame path asks without waiting (no analysis until the gate has
//     decided), the one-shots wait for its decision when off the main loop;
//   - faces first, then the mask, for the same picture, and published in
//     that order;
//   - face requests are spaced more than 0.25 s apart (a spacing of exactly
//     0.25 s is skipped); the time is stamped before the request runs, so a
//     failed request counts too; the mask runs for every picture analysed;
//   - a request that completes with an error publishes nothing; one that
//     cannot be performed is dropped silently;
//   - turning a flag off keeps the last published value.
// The one-shots analyse a single picture on the calling thread and leave the
// manager's state alone.
//
// Threads: `analyze` may be called from any thread and never waits for an
// analysis (a 10-20 ms inference must not hold the main loop, which is where
// phone pictures arrive). The analysis runs on the manager's own serial
// queue, one picture at a time; a picture given while the queue is busy
// waits in a single slot, which the next picture replaces (the newest wins,
// there is no backlog, and the slot holds the buffer, not a copy). The
// results of that path are published on the results executor (the main
// loop), faces before the mask of the same picture. `analyzeNow` is for a
// feeder that already runs on a queue of its own (a capture session) and
// needs the results before it goes on: it analyses on the calling thread and
// publishes there, before it returns. One manager is fed one way only. The
// flags may be set from any thread. Destroying the manager waits for an
// analysis running at that moment and drops what is still waiting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/compositing/vision/VisionAnalyzer.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Clock.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

// Where `VisionManager::analyze` publishes its results (the main loop, or a
// test's) and runs the analysis (the manager's own serial queue when none
// is given). Both must outlive the manager.
struct VisionManagerQueues {
    Executor& results;
    Executor* analysis = nullptr;
};

class VisionManager {
public:
    using AnalyzerFactory = std::function<std::unique_ptr<VisionAnalyzer>()>;
    using Gate = std::function<bool()>;

    static constexpr Duration faceObservationsSamplingInterval = std::chrono::milliseconds(250);

    using Queues = VisionManagerQueues;

    // OpenCV analysers (loaded on first use) and the capability gate;
    // results on `results`, face requests spaced by `clock`. Both outlive
    // the manager.
    VisionManager(Executor& results, const Clock& clock);
    // For tests: the analysers, the gate of the per-frame path and the clock
    // to use, the gate of the one-shots (the same gate when none), and the
    // queues. `clock` must outlive the manager.
    VisionManager(AnalyzerFactory analyzers, Gate gate, const Clock& clock, Gate oneShotGate, Queues queues);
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

    // The per-frame entry: queues the picture for analysis and returns at
    // once; nothing is queued while both flags are off.
    void analyze(const PixelBuffer& picture);
    // The per-frame entry on the calling thread, publishing before it
    // returns.
    void analyzeNow(const PixelBuffer& picture);
    // Its two halves, on the calling thread; they look at neither the flags
    // nor the gate.
    void analyzeFaces(const PixelBuffer& picture);
    void analyzePersonSegmentation(const PixelBuffer& picture);

    // Loads the per-frame analysis of the switched-on flags now instead of
    // with the first picture (it takes a few hundred milliseconds), on the
    // calling thread: for a manager fed by `analyzeNow`, on the feeding
    // thread or before feeding starts. One fed by `analyze` loads on its
    // queue, with its first picture.
    void prepare();

    // One-shots: the handler is called once, on the calling thread, before
    // these return; an empty list or nothing when the analysis did not run.
    void detectFaces(const PixelBuffer& picture, const std::function<void(FaceObservations)>& completionHandler);
    void generatePersonSegmentationMask(const PixelBuffer& picture,
                                        const std::function<void(std::optional<PixelBuffer>)>& completionHandler);

private:
    // What one picture's requests produced: a value to publish per request
    // that completed, nothing for one that did not run or failed.
    struct Results {
        std::optional<std::optional<FaceObservations>> faces;
        std::optional<std::optional<PixelBuffer>> mask;
    };

    VisionAnalyzer& sequenceAnalyzer();
    VisionAnalyzer& oneShotAnalyzer() SORVEN_REQUIRES(oneShotMutex_);
    Results perform(const PixelBuffer& picture, bool faces, bool mask);
    std::optional<std::optional<FaceObservations>> performFaces(const PixelBuffer& picture);
    std::optional<std::optional<PixelBuffer>> performPersonSegmentation(const PixelBuffer& picture);
    void publish(Results results);
    // Analyses the waiting picture, then queues itself again while another waits.
    void analyzeWaiting() SORVEN_RUN_ON(analysisQueue_);

    std::atomic<bool> shouldDetectFaces_{false};
    LatestFrameStream<FaceObservations> faceObservations_;
    std::atomic<bool> shouldGenerateMask_{false};
    LatestFrameStream<PixelBuffer> personSegmentationMask_;

    AnalyzerFactory makeAnalyzer_;
    Gate gate_;
    Gate oneShotGate_;
    const Clock& clock_;
    // Owned by the analysis queue (or the feeding thread of `analyzeNow`).
    std::unique_ptr<VisionAnalyzer> sequenceAnalyzer_;
    std::optional<Instant> faceDetectionRequestTimestamp_;
    // The one-shots may come from any thread.
    Mutex oneShotMutex_;
    std::unique_ptr<VisionAnalyzer> oneShotAnalyzer_ SORVEN_GUARDED_BY(oneShotMutex_);

    std::unique_ptr<DispatchQueue> ownQueue_;
    Executor& analysisQueue_;
    Executor& resultsExecutor_;
    // The one waiting picture, and whether an `analyzeWaiting` is queued or
    // running (it takes the slot before it ends).
    Mutex waitingMutex_;
    std::optional<PixelBuffer> waiting_ SORVEN_GUARDED_BY(waitingMutex_);
    bool scheduled_ SORVEN_GUARDED_BY(waitingMutex_) = false;

    // Last, so it goes first: queued analyses and publications are dropped.
    ScopedTaskSafety safety_;
};

}  // namespace sorven
