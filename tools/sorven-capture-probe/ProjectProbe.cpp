#include "ProjectProbe.h"

#include <atomic>
#include <chrono>
#include <map>

#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Timer.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/SceneListFile.h"
#include "kit/wiring/Engine.h"
#include "tools/console/JsonLines.h"

namespace sorven::tools {

int runProject(const std::string& path, double seconds, bool drawer) {
    std::string error;
    auto scenes = readSceneListFile(path, error);
    if (!scenes) {
        JsonLines::shared().print("error", {{"project", path}, {"message", error}});
        return 1;
    }
    // This thread runs the main loop, as the application's GUI thread does.
    const MainLoop::HostScope mainLoopHost;
    // The capture layer of the application's engine alone: the system's
    // screens and devices and a session manager on the project's scenes.
    auto options =
        Engine::Options::only({Engine::Part::displays, Engine::Part::devices, Engine::Part::captureSessions});
    options.scenes = std::move(*scenes);
    Engine engine(std::move(options));
    auto& manager = engine.captureSessions();

    Mutex mutex;
    std::map<std::string, int> second, total;
    auto counting =
        manager.videoOutputsPublisher().sink([&](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
            if (!output) return;
            MutexLock lock(mutex);
            ++second[output->uniqueID];
            ++total[output->uniqueID];
        });
    // What the timeline queues after a project becomes current, and what the
    // drawer does when it is shown.
    MainLoop::shared().post([&manager, drawer] {
        manager.startUsedCaptureSessions();
        if (drawer) manager.updateShouldRunAllScreenSessions(true);
    });

    int index = 0;
    auto report = Timer::repeating(MainLoop::shared(), std::chrono::seconds(1), [&] {
        nlohmann::json counts = nlohmann::json::object();
        {
            MutexLock lock(mutex);
            for (auto& [id, n] : second) counts[id] = n;
            second.clear();
        }
        nlohmann::json sessions = nlohmann::json::object();
        for (const auto& [id, session] : manager.captureSessionDebugInfo()) sessions[id] = session->isRunning();
        JsonLines::shared().print("sessions", {{"second", ++index}, {"pictures", counts}, {"sessions", sessions}});
    });
    MainLoop::shared().runFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
    report.cancel();
    counting.cancel();

    nlohmann::json totals = nlohmann::json::object();
    int all = 0;
    for (auto& [id, n] : total) {
        totals[id] = n;
        all += n;
    }
    JsonLines::shared().print("summary", {{"project", path}, {"pictures", totals}, {"seconds", seconds}});
    return all > 0 ? 0 : 1;
}

}  // namespace sorven::tools
