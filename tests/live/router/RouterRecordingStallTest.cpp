// A phone recorded while its recorder cannot keep up: the recorder's queue
// stalls, the phone goes on sending, and its live picture must go on
// reaching the program, its decoder's pool must never run dry and no
// picture may fail to decode. The pictures the stalled recorder could not
// take are counted as the recording's losses.
#include <atomic>
#include <future>
#include <thread>

#include "RouterFixture.h"
#include "kit/core/Log.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

class RouterRecordingStallTest : public test::RouterFixture {};

TEST_F(RouterRecordingStallTest, AStalledRecorderNeitherStopsThePhonesPictureNorDriesItsPool) {
    // Nothing here keeps the program pictures: they may be the phone's own.
    recordAppended = false;
    start({test::routerPhoneScene("phone-1")});

    std::atomic<int> dryPools = 0, failedDecodes = 0;
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.message.find("buffers out") != std::string::npos || entry.message.find("is dry") != std::string::npos)
            ++dryPools;
        if (entry.message.find("DecodeFrame failed") != std::string::npos) ++failedDecodes;
    });
    std::atomic<std::size_t> programPictures = 0;
    auto counting = router->currentRenderedSampleBufferPublisher().sink([&](const std::optional<SampleBuffer>& p) {
        if (p) ++programPictures;
    });

    // The phone's pictures recorded, as the application wires it.
    test::ProjectFolder project({test::cameraScene(test::phone("phone-1"))});
    RecordingManager::Dependencies dependencies;
    dependencies.recorderOptions.temporaryFile = [&project] { return project.nextTemporary(); };
    dependencies.recorderOptions.averageBitRate = [] { return 1'000'000; };
    RecordingManager recordings(main, main.clock(), dependencies);
    RecordingFeeds feeds;
    feeds.networkVideoOutputs = router->networkVideoOutputsPublisher().map(
        [](const std::optional<AVServerRouter::NetworkVideoOutput>& output) -> RecordingFeeds::SourceFrame {
            if (!output) return std::nullopt;
            return std::make_pair(output->deviceID, output->sampleBuffer);
        });
    recordings.setFeeds(feeds);
    std::atomic<bool> ended = false;
    auto watch = recordings.recordingStatusPublisher().sink([&](const std::optional<RecordingStatus>& status) {
        if (status == RecordingStatus::ended) ended = true;
    });
    recordings.startRecording(project.timeline);
    ASSERT_TRUE(until([&] { return recordings.recordingStatus() == RecordingStatus::started; }));
    const auto recorder = recordings.recorder("phone-1");
    ASSERT_TRUE(recorder);

    // The recorder's queue takes nothing for the rest of the phone's stream.
    std::promise<void> release;
    recorder->recordingQueue().post([held = release.get_future().share()] { held.wait(); });

    // Three times the pictures the decoder's pool has, at the phone's pace;
    // each stretch of them reaches the program.
    const std::size_t rounds = 12;
    for (std::size_t round = 1; round <= rounds; ++round) {
        const std::size_t before = programPictures;
        sendPhoneStream(1, "phone-1");
        ASSERT_TRUE(until([&] { return programPictures > before; }, 20s))
            << "the program picture stopped in round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * test::routerPhoneStream().size() / 30));
    }
    EXPECT_EQ(dryPools, 0) << "a pool ran dry";
    EXPECT_EQ(failedDecodes, 0);

    release.set_value();
    recordings.stopRecording();
    ASSERT_TRUE(until([&] { return ended.load(); }, 120s));
    // What the stalled recorder could not take is the recording's loss, not
    // a picture the live stream went without.
    const auto counts = recordings.lastPictureCounts();
    EXPECT_GT(counts.offered, counts.written);
    EXPECT_GE(counts.offered, static_cast<std::int64_t>(rounds * test::routerPhoneStream().size() / 2));
    EXPECT_TRUE(std::filesystem::exists(project.media() / "cphone-1.mp4"));
}

}  // namespace
}  // namespace sorven
