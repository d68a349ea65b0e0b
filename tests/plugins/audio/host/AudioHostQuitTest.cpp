// sorven-audio-host told to quit while a program records from its source and
// another plays into its sink, with its real-time thread slow once it
// tears its nodes down (SlowRealtimeThread, preloaded):
// what PipeWire's real-time loop had already picked up then meets what the
// main thread hands it, in the orders a busy machine brings about now and
// then. A cycle the host started itself, outside PipeWire's scheduling,
// ran there on nodes and a clock already gone (a crash of the device every
// other program records from, in a few of a thousand quits); the host must
// end with status 0 every time.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::audio {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;
using namespace std::chrono_literals;

// Nodes the test's clients make, kept from suspension: WirePlumber 0.4
// crashes when a node it timed to suspend is gone before the timer fires.
constexpr const char* kClientProps = "{ node.dont-reconnect = true session.suspend-timeout-seconds = 0 }";

TEST(AudioHostQuit, EndsCleanlyWhileBothNodesStreamAndItsRealtimeThreadIsSlow) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    sorven::test::TempDir dir;
    const auto tone = dir / "tone.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 48000 -c 1 '" + tone.string() + "' synth 60 sine 440 vol 0.3").c_str()), 0);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ToolProcess host((sorven::test::binaryDirectory() / "sorven-audio-host").string(), {},
                         {{"LD_PRELOAD", SORVEN_SLOW_REALTIME_THREAD}});
        ASSERT_TRUE(host.waitForEvent("ready", 20s));
        ToolProcess recorder("/usr/bin/pw-record", {"--target", "SorvenAudio_UID.input", "-P", kClientProps, "--rate",
                                                    "48000", "--channels", "1", (dir / "recording.wav").string()});
        ToolProcess player("/usr/bin/pw-play",
                           {"--target", "SorvenAudio_UID.output", "-P", kClientProps, tone.string()});
        for (const char* node : {"input", "output"})
            ASSERT_TRUE(host.waitFor(
                [&](const json& e) { return e.value("node", "") == node && e.value("state", "") == "streaming"; }, 60s))
                << "the " << node << " node never streamed";

        ASSERT_TRUE(host.waitForErrorText("slow real-time thread: in place", 60s))
            << "the host's real-time thread never took a buffer";

        ::kill(host.pid(), SIGTERM);
        const auto status = host.waitForExit(60s);
        ASSERT_TRUE(status.has_value()) << "the host did not end";
        EXPECT_EQ(*status, 0) << "a negative status is the signal that ended the host";
    }
}

}  // namespace
}  // namespace sorven::audio
