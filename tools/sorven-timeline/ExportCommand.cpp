/*
 * Exports a whole project, or one clip of it, to a movie and answers with a JSON line and an exit
 * status. The arguments are checked before the project is loaded; then one of two exporters is
 * chosen, and both run through the same interface. The export reports back through a callback
 * while this thread runs the main loop, and the result and the exporter's report then become the
 * answer.
 */
#include "tools/sorven-timeline/ExportCommand.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/export/ClipExporter.h"
#include "kit/timeline/export/TimelineExporter.h"
#include "tools/console/JsonOutput.h"
#include "tools/sorven-timeline/ExitStatus.h"
#include "tools/sorven-timeline/ProjectLoad.h"

namespace sorven::tools {

namespace {

using nlohmann::json;

int printError(const std::string& error) {
    printJsonLine({{"ok", false}, {"error", error}});
    return 1;
}

// Which recordings gave nothing and why, and why the movie could not be
// written, as far as the report knows.
void addReasons(json& answer, const ExportReport& report) {
    // The key is left out when there is nothing to list, so its presence alone tells a reader that
    // recordings failed.
    if (!report.unreadableRecordings.empty()) {
        json unreadable = json::array();
        for (const auto& each : report.unreadableRecordings)
            unreadable.push_back({{"clip", each.clipTitle}, {"file", each.fileName}, {"reason", each.reason}});
        answer["unreadableRecordings"] = std::move(unreadable);
    }
    if (report.writeFailure) answer["reason"] = report.writeFailure.message();
}

}  // namespace

int exportMovie(const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 4) return 2;
    std::optional<long> clipIndex;
    if (args.size() == 4) {
        if (args[2] != "--clip") return 2;
        char* end = nullptr;
        // end stops at the first character not read, so "2x" is refused below, as are an empty
        // text and a negative number. That makes the later cast to an unsigned index sound.
        clipIndex = std::strtol(args[3].c_str(), &end, 10);
        if (args[3].empty() || *end != '\0' || *clipIndex < 0) return 2;
    }
    auto timeline = loadProject(args[0], ProjectContext::standalone());
    if (!timeline) return 1;
    const std::filesystem::path destination = std::filesystem::absolute(args[1]);

    std::shared_ptr<BaseExporter> exporter;
    if (clipIndex) {
        const auto clips = timeline->clips();
        // Indexes count from 0: with three clips, 2 is the last and 3 ends here, with status 1
        // rather than the usage status 2.
        if (static_cast<std::size_t>(*clipIndex) >= clips.size()) return printError("No clip " + args[3]);
        exporter = ClipExporter::make(*timeline, *clips[static_cast<std::size_t>(*clipIndex)], destination,
                                      CompositorServices::standard(), ExportServices::standard());
    } else {
        // The clips' movies are made in the library's working folder.
        exporter = TimelineExporter::make(timeline, destination, CompositorServices::standard(),
                                          ExportServices::standard(), {.library = MediaLibrary::shared()});
    }

    Mutex mutex;
    std::optional<ExportResult> result;
    std::atomic<bool> done{false};
    // The callback writes to this function's locals, so the function must not return before done
    // is set. The result is stored first, so whoever sees done finds it filled.
    exporter->exportMovie(nullptr, [&](ExportResult finished) {
        {
            MutexLock lock(mutex);
            result = std::move(finished);
        }
        done = true;
        // The empty task gives a waiting main loop something to run, so that it looks at done
        // again without sitting out its timeout.
        MainLoop::shared().post([] {});
    });
    // The hour only bounds one wait: when it runs out the loop waits again, so a long export is
    // never cut off.
    while (!MainLoop::shared().runUntil([&] { return done.load(); }, std::chrono::hours(1))) {
    }
    MutexLock lock(mutex);
    const auto report = exporter->report();
    if (const auto* error = std::get_if<Exporter::ExportError>(&*result)) {
        json answer{{"ok", false}, {"error", std::string(Exporter::name(*error))}};
        addReasons(answer, report);
        printJsonLine(answer);
        return 1;
    }
    // A movie that lost much of its pictures or length is there, but no success.
    json answer{{"ok", !report.degraded()},
                {"degraded", report.degraded()},
                {"path", std::get<std::filesystem::path>(*result).string()},
                {"pictures", report.pictures},
                {"picturesWritten", report.picturesWritten},
                {"picturesDropped", report.picturesDropped},
                {"seconds", report.movieSeconds},
                {"expectedSeconds", report.expectedSeconds},
                {"clipsLeftOut", report.clipsLeftOut}};
    // Also needed on success, since a finished movie can still lack recordings that could not be
    // read.
    addReasons(answer, report);
    printJsonLine(answer);
    return report.degraded() ? degradedExitStatus : 0;
}

}  // namespace sorven::tools
