// The manager's rules with a stand-in analyser on a virtual clock, its queue
// and the main loop stood in by virtual executors: face sampling, where and
// in which order results are published, the one waiting picture, flags, the
// gate, failures and the one-shots.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/compositing/vision/VisionManager.h"
#include "kit/core/Log.h"
#include "kit/platform/VirtualExecutor.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Records the requests it is asked to perform, in order, and answers as
// told.
struct Script {
    // Each entry is added before the request answers, so a request that fails or throws still
    // appears here. The tests count and order requests from this list.
    std::vector<std::string> calls;
    // Read afresh at each question, so a test can flip it after the manager has been made and fed.
    bool hasFaces = true;
    bool hasMask = true;
    // Returned together with faceError, so a failing request still carries a value, which the
    // manager must not publish.
    FaceObservations faces;
    std::optional<std::string> faceError;
    bool faceThrows = false;
    std::optional<std::string> maskError;
    int analyzers = 0;
    // The pixels of each picture analysed, and a hook run inside each request.
    std::vector<const std::uint8_t*> seen;
    // May be empty. It runs after the call has been recorded and before the result exists, so it
    // can call back into the manager while that manager is busy.
    std::function<void()> whilePerforming;
};

// Holds no state of its own: everything it answers or records lives in the test's Script, so
// results can be changed between pictures without reaching into the manager that owns the
// analyser.
class StandInAnalyzer final : public VisionAnalyzer {
public:
    // Counting constructions lets a test tell an analyser that was never made from one that was
    // made but never asked.
    explicit StandInAnalyzer(Script& script) : script_(script) { ++script_.analyzers; }
    bool hasFaceRequest() override { return script_.hasFaces; }
    bool hasPersonSegmentationRequest() override { return script_.hasMask; }
    VisionOutcome<FaceObservations> detectFaces(const PixelBuffer& picture) override {
        script_.calls.push_back("faces");
        script_.seen.push_back(picture.baseAddress());
        if (script_.whilePerforming) script_.whilePerforming();
        // Thrown only after the call and picture are recorded, so count("faces") includes requests
        // that could not be performed.
        if (script_.faceThrows) throw VisionPerformError("cannot perform");
        return {script_.faces, script_.faceError};
    }
    VisionOutcome<PixelBuffer> segmentPerson(const PixelBuffer& picture) override {
        script_.calls.push_back("mask");
        script_.seen.push_back(picture.baseAddress());
        if (script_.whilePerforming) script_.whilePerforming();
        // A new buffer for each call, as large as the picture, which lets a test check the
        // published mask's size and format. It is returned even when maskError is set, so a
        // manager that overlooked the error would be caught publishing it.
        return {PixelBuffer::create(PixelFormat::oneComponent16Half, picture.width(), picture.height()),
                script_.maskError};
    }

private:
    Script& script_;
};

// Nothing moves by itself here: time changes only when a test sets or advances the clock, and
// queued work runs only on runPending. A test can therefore stop between queueing, analysis and
// publication and look at each state. Managers are locals of the test bodies, so they go before
// the script, clock and executors they refer to.
class VisionManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::configureConstantsForTests(); }

    // Both lambdas read the fixture through this, so changes to script or capable reach a manager
    // that already exists. The null argument is the gate for one-shots; without one, they follow
    // the same capable flag as the pictures do.
    std::unique_ptr<VisionManager> make() {
        return std::make_unique<VisionManager>([this] { return std::make_unique<StandInAnalyzer>(script); },
                                               [this] { return capable; }, clock, nullptr,
                                               VisionManager::Queues{main, &analysis});
    }
    // One picture through the manager's queue and its publication on main.
    void feed(VisionManager& manager, const PixelBuffer& picture) {
        manager.analyze(picture);
        // Analysis has to run before main, because it is what queues the publication there. In the
        // reverse order the result would still be pending when feed returns.
        analysis.runPending();
        main.runPending();
    }
    int count(const std::string& call) const {
        return static_cast<int>(std::count(script.calls.begin(), script.calls.end(), call));
    }

    Script script;
    bool capable = true;
    VirtualClock clock;
    VirtualExecutor analysis;
    VirtualExecutor main;
    PixelBuffer picture = *PixelBuffer::create(PixelFormat::nv12FullRange, 64, 36);
    const FaceObservation face{Rect::make(0.25, 0.5, 0.2, 0.3), 0.9f};
};

TEST_F(VisionManagerTest, FaceRequestsAreSpacedMoreThanAQuarterSecondApart) {
    struct Row {
        std::vector<Duration> pictureTimes;
        int expectedRequests;
    };
    // The fourth row, traced: 0 runs, 260 is 260 ms later and runs, 500 is only 240 ms after that
    // and is skipped, 520 is 260 ms after it and runs, which makes 3. In the third row the picture
    // skipped at 250 must leave no timestamp, or 251 would count as 1 ms later and be skipped too.
    const Row rows[] = {
        {{0ms, 100ms, 200ms, 300ms}, 2},  // the first and the one 0.3 s after it
        {{0ms, 250ms}, 1},                // exactly 0.25 s later is skipped
        {{0ms, 250ms, 251ms}, 2},         // just over it qualifies
        {{0ms, 260ms, 500ms, 520ms}, 3},  // spacing counts from the last request
        {{0ms, 1s, 2s}, 3},
    };
    for (const auto& row : rows) {
        script.calls.clear();
        // Each row starts again at time zero with a new manager, so no timestamp carries over. The
        // picture at 0 must run although no time has passed, because there is no earlier request
        // to be spaced from.
        clock.set(Instant{});
        auto manager = make();
        manager->setShouldDetectFaces(true);
        for (auto t : row.pictureTimes) {
            clock.set(Instant{t});
            feed(*manager, picture);
        }
        EXPECT_EQ(count("faces"), row.expectedRequests) << "pictures " << row.pictureTimes.size();
    }
}

TEST_F(VisionManagerTest, TheCallerNeverWaitsAndResultsArePublishedOnMainFacesBeforeTheMask) {
    auto manager = make();
    script.faces = {face};
    std::vector<std::string> published;
    bool publishedOffMain = false, performedOffQueue = false;
    auto faces = manager->faceObservationsPublisher().sink([&](const auto&) {
        published.push_back("faces");
        // Accumulated with |= so that one publication in the wrong place is remembered even if
        // later ones are right.
        publishedOffMain |= !main.isCurrent();
    });
    auto mask = manager->personSegmentationMaskPublisher().sink([&](const auto&) {
        published.push_back("mask");
        publishedOffMain |= !main.isCurrent();
    });
    script.whilePerforming = [&] { performedOffQueue |= !analysis.isCurrent(); };
    manager->setShouldDetectFaces(true);
    manager->setShouldGeneratePersonSegmentationMask(true);

    manager->analyze(picture);
    EXPECT_TRUE(script.calls.empty()) << "analysed on the caller's thread";
    analysis.runPending();
    EXPECT_EQ(script.calls, (std::vector<std::string>{"faces", "mask"}));
    EXPECT_FALSE(performedOffQueue);
    EXPECT_TRUE(published.empty()) << "published off the main loop";
    // The stored value follows the same rule as the publisher: it stays empty after the analysis
    // until main has run.
    EXPECT_FALSE(manager->faceObservations());
    main.runPending();
    EXPECT_EQ(published, (std::vector<std::string>{"faces", "mask"}));
    EXPECT_FALSE(publishedOffMain);
    EXPECT_EQ(manager->faceObservations(), FaceObservations{face});
}

TEST_F(VisionManagerTest, APictureArrivingWhileBusyWaitsAloneAndTheNewestWins) {
    auto manager = make();
    manager->setShouldGeneratePersonSegmentationMask(true);
    auto newPicture = [] { return *PixelBuffer::create(PixelFormat::nv12FullRange, 64, 36); };
    const PixelBuffer b = newPicture(), c = newPicture(), d = newPicture();

    // A picture held only by the manager: replaced before it ran, it is
    // released, not kept or copied.
    auto owner = std::make_shared<std::vector<std::uint8_t>>(64 * 36 * 3 / 2);
    // Taken before the owner is moved into the buffer below. From then on only the buffer keeps
    // the memory alive, so expiry of this pointer shows that the manager let the picture go.
    const std::weak_ptr<std::vector<std::uint8_t>> ownerAlive = owner;
    // Full-size luma takes 64 * 36 = 2304 bytes, and the interleaved chroma starts right after it
    // with the same 64-byte row and half the rows, 1152 bytes more. The pointers are read here,
    // while owner still holds the vector.
    const PixelBuffer::PlaneMemory planes[] = {{owner->data(), 64}, {owner->data() + 64 * 36, 64}};
    manager->analyze(*PixelBuffer::wrap(PixelFormat::nv12FullRange, 64, 36, planes, std::move(owner)));
    EXPECT_FALSE(ownerAlive.expired());
    manager->analyze(b);
    EXPECT_TRUE(ownerAlive.expired());
    // Two pictures were handed over but one job is queued: b took the place of the first picture
    // inside the job already waiting.
    EXPECT_EQ(analysis.pendingCount(), 1u);

    // Two more while b is analysed: the newest waits, nothing piles up.
    bool first = true;
    script.whilePerforming = [&] {
        // The hook runs again when d is analysed. Without this guard that run would hand in c and
        // d once more, and the manager would not become idle.
        if (!std::exchange(first, false)) return;
        manager->analyze(c);
        manager->analyze(d);
        EXPECT_EQ(analysis.pendingCount(), 0u);
    };
    analysis.runPending();
    main.runPending();
    // All the pictures have the same size and b, c and d are alive together, so their base
    // addresses tell them apart. c is absent because d replaced it while b was still being
    // analysed.
    EXPECT_EQ(script.seen, (std::vector<const std::uint8_t*>{b.baseAddress(), d.baseAddress()}));
    EXPECT_EQ(analysis.pendingCount(), 0u);

    // Idle again: the next picture is taken at once.
    manager->analyze(c);
    analysis.runPending();
    EXPECT_EQ(script.seen.back(), c.baseAddress());
}

TEST_F(VisionManagerTest, FlagsOffQueueNothingAndAManagerThatWentRunsAndPublishesNothing) {
    auto manager = make();
    manager->analyze(picture);
    EXPECT_EQ(analysis.pendingCount(), 0u);

    manager->setShouldGeneratePersonSegmentationMask(true);
    manager->analyze(picture);
    // The job is already queued when the manager goes, so it must cope with finding no manager
    // when it runs.
    manager.reset();
    analysis.runPending();
    EXPECT_TRUE(script.calls.empty());

    // Analysed, its mask not yet published when the manager goes.
    manager = make();
    int published = 0;
    auto mask = manager->personSegmentationMaskPublisher().sink([&](const auto&) { ++published; });
    manager->setShouldGeneratePersonSegmentationMask(true);
    manager->analyze(picture);
    analysis.runPending();
    EXPECT_EQ(count("mask"), 1);
    mask.cancel();
    manager.reset();
    main.runPending();
    EXPECT_EQ(published, 0);
}

TEST_F(VisionManagerTest, AnalyzeNowPublishesOnTheCallingThreadBeforeItReturns) {
    auto manager = make();
    script.faces = {face};
    manager->setShouldDetectFaces(true);
    manager->setShouldGeneratePersonSegmentationMask(true);
    manager->analyzeNow(picture);
    // Neither executor is run in this test, so the results checked below can only come from the
    // call itself. Both counts must be zero for the sum to be zero.
    EXPECT_EQ(analysis.pendingCount() + main.pendingCount(), 0u);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"faces", "mask"}));
    EXPECT_EQ(manager->faceObservations(), FaceObservations{face});
    EXPECT_TRUE(manager->personSegmentationMask());
}

TEST_F(VisionManagerTest, EveryCompletedRequestPublishesAndNoFaceIsAnEmptyList) {
    auto manager = make();
    // The optional keeps two cases apart: nothing means there is no result, while an empty list
    // means a request completed and found no face.
    std::vector<std::optional<FaceObservations>> published;
    auto subscription = manager->faceObservationsPublisher().sink([&](const auto& v) { published.push_back(v); });
    EXPECT_TRUE(published.empty());  // results are not replayed to a new subscriber

    manager->setShouldDetectFaces(true);
    feed(*manager, picture);
    ASSERT_EQ(published.size(), 1u);
    ASSERT_TRUE(published[0]);
    EXPECT_TRUE(published[0]->empty());

    script.faces = {face};
    // 300 ms is past the quarter-second spacing, so each of the next two pictures brings a face
    // request of its own.
    clock.advance(300ms);
    feed(*manager, picture);
    clock.advance(300ms);
    feed(*manager, picture);  // same result, published again
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(*published[2], FaceObservations{face});
    EXPECT_EQ(manager->faceObservations(), FaceObservations{face});
}

TEST_F(VisionManagerTest, FacesRunBeforeTheMaskAndTheMaskRunsForEveryPicture) {
    auto manager = make();
    manager->setShouldDetectFaces(true);
    manager->setShouldGeneratePersonSegmentationMask(true);
    for (int i = 0; i < 3; ++i) {
        feed(*manager, picture);
        // The pictures fall at 0, 100 and 200 ms. The last two are within 0.25 s of the first face
        // request, so they get a mask only.
        clock.advance(100ms);
    }
    EXPECT_EQ(script.calls, (std::vector<std::string>{"faces", "mask", "mask", "mask"}));
    auto mask = manager->personSegmentationMask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->pixelFormat(), PixelFormat::oneComponent16Half);
    EXPECT_EQ(mask->size(), picture.size());
}

TEST_F(VisionManagerTest, TurningAFlagOffKeepsTheLastValueAndTheTimestamp) {
    auto manager = make();
    script.faces = {face};
    manager->setShouldDetectFaces(true);
    manager->setShouldGeneratePersonSegmentationMask(true);
    feed(*manager, picture);
    manager->setShouldDetectFaces(false);
    manager->setShouldGeneratePersonSegmentationMask(false);
    // Changed so that a detection wrongly run with the flag off would show: it would replace the
    // stored face with an empty list.
    script.faces = {};
    clock.advance(1s);
    feed(*manager, picture);
    EXPECT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(manager->faceObservations(), FaceObservations{face});
    EXPECT_TRUE(manager->personSegmentationMask());

    // Back on within 0.25 s of the last request: not yet due.
    clock.set(Instant{100ms});
    manager->setShouldDetectFaces(true);
    feed(*manager, picture);
    EXPECT_EQ(count("faces"), 1);
    // Now 300 ms after the only face request, so one is due. The picture fed at 1 s with the flags
    // off must not have moved the timestamp, or this one would be skipped.
    clock.set(Instant{300ms});
    feed(*manager, picture);
    EXPECT_EQ(count("faces"), 2);
}

TEST_F(VisionManagerTest, BelowTheGpuGateNothingRunsAndOneShotsAnswerEmpty) {
    capable = false;
    auto manager = make();
    manager->setShouldDetectFaces(true);
    manager->setShouldGeneratePersonSegmentationMask(true);
    feed(*manager, picture);
    EXPECT_TRUE(script.calls.empty());
    EXPECT_FALSE(manager->faceObservations());
    EXPECT_FALSE(manager->personSegmentationMask());

    std::optional<FaceObservations> faces;
    // The callback is expected to have run by the time the call returns; neither executor is run
    // before the check. A closed gate still answers, so a caller waiting for its callback is not
    // left hanging.
    manager->detectFaces(picture, [&](FaceObservations f) { faces = std::move(f); });
    ASSERT_TRUE(faces);
    EXPECT_TRUE(faces->empty());
    bool called = false;
    manager->generatePersonSegmentationMask(picture, [&](std::optional<PixelBuffer> mask) {
        called = true;
        EXPECT_FALSE(mask);
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(script.analyzers, 0);  // no analyser was even made
}

TEST_F(VisionManagerTest, FailedRequestsPublishNothingButCountForSpacing) {
    std::vector<Log::Entry> logged;
    auto logs = Log::logs().sink([&](const Log::Entry& e) { logged.push_back(e); });
    auto manager = make();
    manager->setShouldDetectFaces(true);
    manager->setShouldGeneratePersonSegmentationMask(true);

    script.faceError = "model broke";
    script.maskError = "mask broke";
    feed(*manager, picture);
    EXPECT_FALSE(manager->faceObservations());
    EXPECT_FALSE(manager->personSegmentationMask());
    auto has = [&](const std::string& text) {
        // Matches the whole message and the debug level, so a change to the wording or the
        // severity fails the test.
        return std::any_of(logged.begin(), logged.end(),
                           [&](const Log::Entry& e) { return e.level == Log::Level::debug && e.message == text; });
    };
    EXPECT_TRUE(has("VNDetectFaceRectanglesRequest failed with error: model broke"));
    EXPECT_TRUE(has("VNGeneratePersonSegmentationRequest failed with error: mask broke"));

    // A request that cannot be performed is dropped silently, and counts.
    script.faceError.reset();
    script.faceThrows = true;
    clock.advance(300ms);
    const auto before = logged.size();
    // The mask error is still set, so with this flag on the next picture would log it again and
    // upset the comparison of log sizes.
    manager->setShouldGeneratePersonSegmentationMask(false);
    feed(*manager, picture);
    EXPECT_EQ(logged.size(), before);
    script.faceThrows = false;
    // This picture comes 200 ms after the request that threw and 500 ms after the first one. It is
    // skipped only because the throwing request left a timestamp; otherwise the count would be 3.
    clock.advance(200ms);
    feed(*manager, picture);
    EXPECT_EQ(count("faces"), 2);
}

TEST_F(VisionManagerTest, AMissingFaceRequestLeavesTheTimestampAlone) {
    auto manager = make();
    manager->setShouldDetectFaces(true);
    script.hasFaces = false;
    feed(*manager, picture);
    EXPECT_EQ(count("faces"), 0);
    script.hasFaces = true;
    clock.advance(10ms);
    feed(*manager, picture);  // due at once: the missing request stamped nothing
    EXPECT_EQ(count("faces"), 1);
}

TEST_F(VisionManagerTest, OneShotsLeaveTheManagersStateAlone) {
    auto manager = make();
    script.faces = {face};
    std::optional<FaceObservations> faces;
    manager->detectFaces(picture, [&](FaceObservations f) { faces = std::move(f); });
    EXPECT_EQ(faces, FaceObservations{face});
    std::optional<PixelBuffer> mask;
    manager->generatePersonSegmentationMask(picture, [&](std::optional<PixelBuffer> m) { mask = std::move(m); });
    EXPECT_TRUE(mask);
    // The one-shot results went to the callbacks alone, so what the manager holds for its
    // subscribers is still empty.
    EXPECT_FALSE(manager->faceObservations());
    EXPECT_FALSE(manager->personSegmentationMask());

    // …and do not count as a face request of the per-frame path.
    manager->setShouldDetectFaces(true);
    // The clock has not moved since the one-shot, so this request is due only if the one-shot left
    // no timestamp.
    feed(*manager, picture);
    EXPECT_TRUE(manager->faceObservations());

    script.faceError = "no";
    manager->detectFaces(picture, [&](FaceObservations f) { faces = std::move(f); });
    // A failed one-shot answers with an empty list. faces still held the face from the first call,
    // so the check also shows that the callback ran again.
    EXPECT_EQ(faces, FaceObservations{});
}

// While the gate has not decided, pictures pass unanalysed but a one-shot,
// whose result is kept, asks the gate that waits for the decision.
TEST_F(VisionManagerTest, OneShotsAskTheirOwnGate) {
    int oneShotAsks = 0;
    // The second argument is the gate for pictures and always refuses here; the fourth is the gate
    // for one-shots and always agrees. Opposite answers show which of the two each path consults.
    VisionManager manager([this] { return std::make_unique<StandInAnalyzer>(script); }, [] { return false; }, clock,
                          [&] {
                              ++oneShotAsks;
                              return true;
                          },
                          VisionManager::Queues{main, &analysis});
    manager.setShouldDetectFaces(true);
    manager.setShouldGeneratePersonSegmentationMask(true);
    feed(manager, picture);
    EXPECT_TRUE(script.calls.empty());
    // Pictures must not touch the one-shot gate, since asking it may mean waiting.
    EXPECT_EQ(oneShotAsks, 0);

    script.faces = {face};
    std::optional<FaceObservations> faces;
    manager.detectFaces(picture, [&](FaceObservations f) { faces = std::move(f); });
    EXPECT_EQ(faces, FaceObservations{face});
    std::optional<PixelBuffer> mask;
    manager.generatePersonSegmentationMask(picture, [&](std::optional<PixelBuffer> m) { mask = std::move(m); });
    EXPECT_TRUE(mask);
    // One question for each one-shot: the first answer is not remembered for the second call.
    EXPECT_EQ(oneShotAsks, 2);
}

TEST_F(VisionManagerTest, TwoManagersKeepTheirOwnTimestamps) {
    // Both managers share the script, the clock and the two executors, so only their own
    // timestamps can make them behave differently.
    auto first = make(), second = make();
    first->setShouldDetectFaces(true);
    second->setShouldDetectFaces(true);
    feed(*first, picture);
    clock.advance(100ms);
    feed(*second, picture);
    feed(*first, picture);  // 0.1 s after its own request: skipped
    // One request from each manager. A shared timestamp would have skipped the second manager's
    // picture at 100 ms and given 1; no spacing at all would have given 3.
    EXPECT_EQ(count("faces"), 2);
}

}  // namespace
}  // namespace sorven
