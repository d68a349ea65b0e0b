// The engine made, run and stopped twice in one process leaves nothing
// behind: no thread, no open descriptor, no PipeWire client or node of this
// process beyond those of the process-wide platform pieces the engine only
// uses (the main loop, the worker pool, the PipeWire device registry), which
// are made before counting; the engine's own display connection goes with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/WorkerPool.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/Engine.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

std::size_t threads() { return entries("/proc/self/task"); }
std::size_t descriptors() { return entries("/proc/self/fd"); }

// The ids of this process's PipeWire clients and of the nodes they made,
// as the daemon lists them; nullopt when it cannot be asked.
std::optional<std::set<long>> pipeWireObjects() {
    const auto dump = test::shellOutput("pw-dump 2>/dev/null");
    const auto objects = nlohmann::json::parse(dump, nullptr, false);
    if (!objects.is_array()) return std::nullopt;
    const long self = static_cast<long>(getpid());
    std::set<long> clients, owned;
    auto number = [](const nlohmann::json& props, const char* key) -> long {
        const auto it = props.find(key);
        if (it == props.end()) return -1;
        if (it->is_number_integer()) return it->get<long>();
        if (it->is_string()) return std::strtol(it->get<std::string>().c_str(), nullptr, 10);
        return -1;
    };
    for (const auto& object : objects) {
        const auto props = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
        if (object.value("type", "") == "PipeWire:Interface:Client" &&
            (number(props, "pipewire.sec.pid") == self || number(props, "application.process.id") == self))
            clients.insert(object.value("id", -1L));
    }
    owned = clients;
    for (const auto& object : objects) {
        const auto props = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
        if (object.value("type", "") == "PipeWire:Interface:Node" && clients.count(number(props, "client.id")))
            owned.insert(object.value("id", -1L));
    }
    return owned;
}

// Pumps the main loop, as the application's does, until `done` holds.
bool waitFor(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, 60s); }

// Runs what the main loop holds so far, and what that posts in turn once.
bool drainMainLoop() {
    for (int pass = 0; pass < 2; ++pass) {
        bool ran = false;
        MainLoop::shared().post([&] { ran = true; });
        if (!MainLoop::shared().runUntil([&] { return ran; }, 120s)) return false;
    }
    return true;
}

TEST(EngineLifetime, StartedAndStoppedTwiceLeavesNoThreadDescriptorOrPipeWireObject) {
    test::TempDir config, data;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(pipeWireObjects().has_value(), "PipeWire (pw-dump)");
    // This thread runs the main loop, as the application's GUI thread does.
    const MainLoop::HostScope host;

    // What outlives any engine (the worker pool, the PipeWire device
    // registry, the GL device with its rasterizer's
    // threads) is made by the first engine, or here; the PipeWire objects are
    // counted from before it.
    (void)WorkerPool::shared();
    (void)PipeWireAudioNodes::shared();
    ASSERT_TRUE(drainMainLoop());
    const auto basePipeWire = *pipeWireObjects();
    std::size_t baseThreads = 0, baseDescriptors = 0;

    // Round 0 makes the process-wide pieces; rounds 1 and 2 each end where it ended.
    for (int round = 0; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto atStart = threads();
        {
            Engine engine;
            // Running: the engine's own queues and listeners are up.
            EXPECT_TRUE(waitFor([&] { return threads() > atStart; }));
            ASSERT_TRUE(drainMainLoop());
            engine.stop();
            EXPECT_FALSE(engine.isRunning());
        }
        ASSERT_TRUE(drainMainLoop());
        if (round == 0) {
            baseThreads = threads();
            baseDescriptors = descriptors();
        }
        EXPECT_TRUE(waitFor([&] { return threads() == baseThreads; }))
            << threads() << " threads, " << baseThreads << " before";
        EXPECT_TRUE(waitFor([&] { return descriptors() == baseDescriptors; }))
            << descriptors() << " descriptors, " << baseDescriptors << " before";
        std::set<long> left;
        EXPECT_TRUE(waitFor([&] {
            left = pipeWireObjects().value_or(std::set<long>{});
            return left == basePipeWire;
        })) << left.size()
            << " PipeWire objects of this process, " << basePipeWire.size() << " before";
    }
}

}  // namespace
}  // namespace sorven

// The GL device's threads live as long as the process: like the application,
// the test ends without unwinding them, which would unload the GL driver
// under a thread still finishing its work.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
