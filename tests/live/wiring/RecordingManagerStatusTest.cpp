// The audio router linked to a real recording manager (real recorders and
// movie writers) through RecordingManagerStatus: without the virtual
// microphone, a recording runs the microphone and its end stops it; a router
// made during a recording starts it at once.
#include "kit/wiring/RecordingManagerStatus.h"

#include <gtest/gtest.h>

#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "tests/live/wiring/WiringStandIns.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// The router hears of the recording only through the status link, so each microphone check below
// follows a change in the real manager's status.
TEST(RecordingManagerStatusTest, ARealRecordingRunsTheMicrophoneUntilItEnds) {
    test::ProjectFolder project({test::screenScene(ScreenCaptureSessionInputType::display(1))});
    RecordingManager::Dependencies dependencies;
    dependencies.recorderOptions.temporaryFile = [&project] { return project.nextTemporary(); };
    dependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
    RecordingManager recordings(MainLoop::shared(), HostClock::shared(), dependencies);
    PassthroughSubject<RecordingFeeds::SourceFrame> frames;
    // Only the first feed can deliver anything. The other two never send, so the recording is made
    // from the display pictures sent below and nothing else.
    recordings.setFeeds({frames.eraseToAnyPublisher(), AnyPublisher<RecordingFeeds::SourceFrame>::never(),
                         AnyPublisher<std::optional<SampleBuffer>>::never()});
    auto status = std::make_shared<RecordingManagerStatus>(recordings);
    auto broadcaster = std::make_shared<test::WiringNotBroadcasting>();

    // This router exists before the recording, so it has to react to a change of status. It shares
    // the status link and the broadcaster with the router made later.
    test::WiringRouter before(status, broadcaster);
    EXPECT_FALSE(before.router->isHALActive());
    EXPECT_FALSE(before.microphone->isRunning());

    recordings.startRecording(project.timeline);
    // The manager works on the shared main loop, so the test runs that loop itself while it waits.
    // Checking isRecording() without running the loop could leave the start waiting.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return recordings.isRecording(); }, 60s));
    EXPECT_EQ(status->recordingStatus(), RecordingStatus::started);
    EXPECT_TRUE(test::eventually([&] { return before.microphone->isRunning(); }));
    test::WiringRouter during(status, broadcaster);
    // There is no waiting here, unlike the check on the earlier router: the microphone must
    // already run when the constructor returns, from the status at that moment rather than from a
    // later change.
    EXPECT_TRUE(during.microphone->isRunning());

    for (int i = 0; i < 3; ++i) {
        const auto now = MediaTime::fromInstant(HostClock::shared().now());
        // The name is that of the project's only screen layer, display 1, and the time is taken
        // from the same host clock that the manager was given.
        frames.send(std::make_pair(std::string("display_1"), test::picture(640, 360, 90, now)));
    }
    recordings.stopRecording();
    ASSERT_TRUE(
        MainLoop::shared().runUntil([&] { return recordings.recordingStatus() == RecordingStatus::ended; }, 60s));
    EXPECT_TRUE(test::eventually([&] { return !before.microphone->isRunning() && !during.microphone->isRunning(); }));
}

}  // namespace
}  // namespace sorven
