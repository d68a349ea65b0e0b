#include "ManagerCommands.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <variant>

#include "kit/platform/MainLoop.h"
#include "kit/platform/Timer.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/wiring/Engine.h"
#include "tools/console/JsonOutput.h"
#include "tools/sorven-timeline/ProjectLoad.h"

namespace sorven::tool {

namespace {

using nlohmann::json;

void printLine(const json& line) { tools::printJsonLine(line); }

const char* stateName(TimelineManager::State state) {
    switch (state) {
        case TimelineManager::State::live: return "live";
        case TimelineManager::State::recording: return "recording";
        case TimelineManager::State::replaying: return "replaying";
    }
    return "?";
}

// The application's engine without its live side (the recording manager,
// the filmstrip and the timeline manager, linked as the application links
// them), with the package as the timeline manager's project (the user's
// last opened project stays as it was); null after printing why. Made on
// the main loop, which the calling thread runs.
std::unique_ptr<Engine> openEngine(const std::filesystem::path& package) {
    if (!tools::loadProject(package, ProjectContext::standalone())) return nullptr;
    auto options = Engine::Options::only({Engine::Part::recordings, Engine::Part::filmstrip, Engine::Part::timelines});
    options.project = std::filesystem::absolute(package);
    return std::make_unique<Engine>(std::move(options));
}

// The filmstrip reads the project from its own thread; the tool ends once
// it is done.
void waitForThumbnails(FilmstripManager& filmstrip) {
    std::atomic<bool> idle = false;
    auto check =
        Timer::repeating(MainLoop::shared(), std::chrono::milliseconds(50), [&] { idle = filmstrip.isIdle(); });
    MainLoop::shared().runUntil([&idle] { return idle.load(); }, std::chrono::hours(1));
    check.cancel();
}

std::optional<std::size_t> indexOf(const Timeline& timeline, const UuidBytes& id) {
    const auto clips = timeline.clips();
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->id() == id) return i;
    return std::nullopt;
}

}  // namespace

int replay(const std::filesystem::path& package, const std::string& loopMode, double seconds) {
    TimelinePlayer::LoopMode mode;
    if (loopMode == "none")
        mode = TimelinePlayer::LoopMode::none;
    else if (loopMode == "timeline")
        mode = TimelinePlayer::LoopMode::timeline;
    else if (loopMode == "clip")
        mode = TimelinePlayer::LoopMode::clip;
    else
        return 2;

    // This thread runs the main loop, as the application's GUI thread does.
    const MainLoop::HostScope mainLoopHost;
    // The recordings' sound goes to the default output, as in the application.
    const auto engine = openEngine(package);
    if (!engine) return 1;
    auto* manager = &engine->timelines();
    auto timeline = manager->currentTimeline();
    auto clips = timeline->clips();
    if (clips.empty()) {
        printLine({{"ok", false}, {"error", "The project has no clips."}});
        return 1;
    }
    auto& player = manager->player();
    player.setLoopMode(mode);

    // The player moves on inside the end event; starts and state changes are
    // printed a turn of the main loop later, so each clip's end comes first.
    bool finished = false;
    CancellableSet subscriptions;
    subscriptions.insert(player.currentClipIDPublisher().dropFirst().sink([&](const std::optional<UuidBytes>& id) {
        if (!id) return;
        const auto index = indexOf(*timeline, *id);
        MainLoop::shared().post([id = *id, index] {
            printLine({{"event", "clipStart"}, {"id", uuidToString(id)}, {"index", index ? json(*index) : json()}});
        });
    }));
    for (const auto& clip : clips) {
        auto* clipPlayer = player.player(clip->id());
        if (!clipPlayer) continue;
        subscriptions.insert(clipPlayer->didEndPublisher().sink([&, clip](const std::optional<UuidBytes>& scene) {
            if (!scene || *scene != clip->selectedClipContainer()->sceneID) return;
            printLine({{"event", "clipEnd"},
                       {"id", uuidToString(clip->id())},
                       {"index", indexOf(*timeline, clip->id()).value_or(0)}});
        }));
    }
    subscriptions.insert(manager->statePublisher().dropFirst().sink([&](TimelineManager::State state) {
        MainLoop::shared().post([&finished, state] {
            printLine({{"event", "state"}, {"state", stateName(state)}});
            if (state == TimelineManager::State::live) finished = true;
        });
    }));

    // The players are the main loop's: they start from one of its tasks.
    MainLoop::shared().post([&] {
        manager->setState(TimelineManager::State::replaying);
        player.scrub(*clips.front(), 0);
        player.play();
    });
    const auto limit = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    const bool ended = MainLoop::shared().runUntil([&] { return finished; }, limit);
    subscriptions.cancelAll();
    printLine({{"ok", true}, {"endedLive", ended}});
    waitForThumbnails(engine->filmstrip());
    return 0;
}

int saveLoop(const std::filesystem::path& package, std::optional<std::uint64_t> count) {
    const MainLoop::HostScope mainLoopHost;
    const auto engine = openEngine(package);
    if (!engine) return 1;
    auto* manager = &engine->timelines();
    auto timeline = manager->currentTimeline();
    if (timeline->clips().empty()) {
        printLine({{"ok", false}, {"error", "The project has no clips."}});
        return 1;
    }
    for (std::uint64_t n = 1; !count || n <= *count; ++n) {
        const std::string title = "save " + std::to_string(n);
        timeline->clips().back()->title = title;
        std::optional<std::error_code> result;
        manager->saveCurrentTimeline([&](std::error_code error) { result = error; });
        MainLoop::shared().runUntil([&] { return result.has_value(); }, std::chrono::seconds(60));
        if (!result) return 1;
        printLine({{"save", n}, {"title", title}, {"ok", !*result}});
    }
    waitForThumbnails(engine->filmstrip());
    return 0;
}

}  // namespace sorven::tool
