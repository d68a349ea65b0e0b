// The audio router linked to a real broadcaster, publishing to the test
// run's nginx, through BroadcasterAudio: without the virtual microphone, the
// broadcast runs the microphone, the microphone's sound is encoded into the
// stream, and the end of the broadcast stops the microphone.
#include "kit/wiring/BroadcasterAudio.h"

#include <gtest/gtest.h>

#include "kit/live/broadcast/Broadcaster.h"
#include "kit/platform/Uuid.h"
#include "tests/live/wiring/WiringStandIns.h"
#include "tests/media/assets/MovieWriterSamples.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

TEST(BroadcasterAudioTest, ABroadcastRunsTheMicrophoneAndCarriesItsSound) {
    const char* url = std::getenv("SORVEN_TEST_RTMP_URL");
    SORVEN_REQUIRE_SERVICE(url, "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    test::configureConstantsForTests();
    const std::string key = "wiring-" + makeUuidString().substr(0, 8);
    Broadcaster broadcaster({[url] { return std::string(url); },
                             [key] {
                                 return Keychain::Lookup{key, {}};
                             },
                             HostClock::shared(), false});
    test::WiringRouter router(std::make_shared<test::WiringNotRecording>(),
                              std::make_shared<BroadcasterAudio>(broadcaster));
    EXPECT_FALSE(router.microphone->isRunning());

    broadcaster.startStream();
    ASSERT_TRUE(test::eventually([&] { return broadcaster.isBroadcasting.get(); }, 30s));
    EXPECT_TRUE(test::eventually([&] { return router.microphone->isRunning(); }));
    // A second of sound from the microphone.
    const auto start = MediaTime::fromInstant(HostClock::shared().now());
    for (int i = 0; i < 30; ++i)
        router.microphone->samples.set(test::tone(48000, 1600, start + MediaTime::make(i * 1600, 48000), i * 1600));
    EXPECT_TRUE(test::eventually([&] { return broadcaster.rtmpStream().statistics().audioEncoded >= 20; }, 30s))
        << broadcaster.rtmpStream().statistics().audioEncoded << " of 30 encoded";

    broadcaster.endStream();
    EXPECT_TRUE(broadcaster.waitUntilIdle(30s));
    EXPECT_TRUE(test::eventually([&] { return !router.microphone->isRunning(); }));
}

}  // namespace
}  // namespace sorven
