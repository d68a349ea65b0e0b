// Only a running engine makes its parts: a part's `shared()` read before an
// engine made the part, or after the engine stopped, stops the process in a
// debug build rather than making a second one on the side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/Engine.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

using Part = Engine::Part;

// One part: how `shared()` reads it, and the least engine that makes it.
struct PartRead {
    // Used twice: as the trace label of a failing row, and as the start of the pattern the death
    // message must match. It therefore has to be the name the failed check prints, or both tests
    // fail for that row.
    const char* type;
    // Returns a bare address so that parts of unrelated types fit in one table; the address is
    // only compared, never read through.
    std::function<const void*()> shared;
    // The same part as the running engine hands it out. The second test compares this address with
    // the one from `shared`, so both must convert the same object.
    std::function<const void*(Engine&)> made;
    Engine::Options options;
};

// Takes the options by value, so a row can wrap a temporary from `only` and keep the changed copy.
// Both rows that include `Part::captureSessions` go through here and start with an empty scene
// list.
Engine::Options showingNoScenes(Engine::Options options) {
    options.scenes = SceneList{};
    return options;
}

// Built on the first call and kept for the process. The rows only store the lambdas, so building
// the table reads no part and needs no engine.
const std::vector<PartRead>& partReads() {
    static const std::vector<PartRead> reads = {
        {"RecordingManager", [] { return static_cast<const void*>(&RecordingManager::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.recordings()); },
         Engine::Options::only({Part::recordings})},
        {"FilmstripManager", [] { return static_cast<const void*>(&FilmstripManager::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.filmstrip()); },
         Engine::Options::only({Part::recordings, Part::filmstrip})},
        {"TimelineManager", [] { return static_cast<const void*>(&TimelineManager::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.timelines()); },
         Engine::Options::only({Part::recordings, Part::timelines})},
        {"Broadcaster", [] { return static_cast<const void*>(&Broadcaster::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.broadcaster()); },
         Engine::Options::only({Part::broadcaster})},
        {"CaptureDeviceBrowser", [] { return static_cast<const void*>(&CaptureDeviceBrowser::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.devices()); },
         Engine::Options::only({Part::devices})},
        {"AudioServerRouter", [] { return static_cast<const void*>(&AudioServerRouter::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.audioRouter()); },
         Engine::Options::only({Part::devices, Part::audioRouter})},
        {"CaptureSessionsManager", [] { return static_cast<const void*>(&CaptureSessionsManager::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.captureSessions()); },
         showingNoScenes(Engine::Options::only({Part::devices, Part::captureSessions}))},
        {"NetworkServerManager", [] { return static_cast<const void*>(&NetworkServerManager::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.links()); },
         Engine::Options::only({Part::links})},
        {"AVServerRouter", [] { return static_cast<const void*>(&AVServerRouter::shared()); },
         [](Engine& engine) { return static_cast<const void*>(&engine.videoRouter()); },
         showingNoScenes(
             Engine::Options::only({Part::devices, Part::captureSessions, Part::links, Part::videoRouter}))},
    };
    return reads;
}

// The folders are static because the environment variables keep pointing at them after this
// returns. A second call in the same process sets the same two paths again.
void startProcess() {
    static test::TempDir config, data;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    test::configureConstantsForTests();
}

#if SORVEN_DCHECK_IS_ON
TEST(EngineReadsDeathTest, APartReadBeforeAnyEngineMadeItStopsTheProcess) {
    // In this style the child runs the test binary afresh up to the death statement instead of
    // continuing from a fork, so `startProcess` runs in each child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startProcess();
    for (const auto& part : partReads()) {
        SCOPED_TRACE(part.type);
        EXPECT_DEATH(part.shared(), std::string(part.type) + ".*check failed: madeByRunningEngine != nullptr");
    }
}

// The pattern proves the order: a death at the first read comes before "stopped" is printed and
// does not match. If the two addresses differ, the child leaves with status 0, which EXPECT_DEATH
// does not count as a death, so the row fails as well.
TEST(EngineReadsDeathTest, APartReadAfterItsEngineStoppedStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startProcess();
    // Each row has a child process of its own, so an engine stopped for one part cannot affect the
    // next row.
    for (const auto& part : partReads()) {
        SCOPED_TRACE(part.type);
        // The read while the engine runs gives its part; only the one after
        // the stop may end the process.
        EXPECT_DEATH(
            {
                const MainLoop::HostScope host;
                Engine engine(part.options);
                if (part.shared() != part.made(engine)) std::_Exit(0);
                engine.stop();
                std::fputs("stopped\n", stderr);
                part.shared();
            },
            std::string("stopped\n.*") + part.type + ".*check failed: madeByRunningEngine != nullptr");
    }
}
#endif

}  // namespace
}  // namespace sorven
