/*
 * Loads a project package, hands one of its clips to an exporter and prints the outcome as a JSON
 * line. The started flag is shared by start and didNotStart, so whichever is called first decides
 * the outcome and later calls to either do nothing. The done flag is atomic because the exporter's
 * result callback sets it from another thread.
 */
#include "tools/sorven-live/LiveExport.h"

#include <variant>

#include "kit/timeline/Timeline.h"
#include "kit/timeline/export/ClipExporter.h"
#include "tools/console/JsonLines.h"

namespace sorven::live_tool {

LiveExport::~LiveExport() = default;

void LiveExport::start() {
    // Makes repeated calls harmless: the router run calls this for every reported second that has
    // program pictures.
    if (std::exchange(started_, true)) return;
    startedAt_ = std::chrono::steady_clock::now();
    // Ends the run for failures found before an exporter exists; these lines carry no "elapsed".
    auto fail = [this](const std::string& error) {
        tools::JsonLines::shared().print("export", {{"ok", false}, {"error", error}});
        done_ = true;
    };
    auto loaded = Timeline::load(options_.package, ProjectContext::standalone());
    if (std::holds_alternative<Timeline::LoadError>(loaded)) return fail("The project could not be read.");
    const auto timeline = std::get<std::shared_ptr<Timeline>>(loaded);
    const auto clips = timeline->clips();
    // With three clips, 0 to 2 pass, while 3 and -1 end with "No clip 3" and "No clip -1". A
    // project without clips refuses every index.
    if (options_.clip < 0 || static_cast<std::size_t>(options_.clip) >= clips.size())
        return fail("No clip " + std::to_string(options_.clip));
    exporter_ = ClipExporter::make(*timeline, *clips[static_cast<std::size_t>(options_.clip)],
                                   std::filesystem::absolute(options_.destination), CompositorServices::standard(),
                                   ExportServices::standard());
    tools::JsonLines::shared().print("exportStarted", {{"clip", options_.clip}});
    // The exporter stays with this object until its one result, which comes
    // on the exporter's own thread.
    exporter_->exportMovie(nullptr, [this, exporter = exporter_.get()](ExportResult result) {
        // Counted from the call to start, so loading the project is included; "seconds" below is
        // the movie's own length.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
        if (const auto* error = std::get_if<Exporter::ExportError>(&result)) {
            tools::JsonLines::shared().print(
                "export", {{"ok", false}, {"error", std::string(Exporter::name(*error))}, {"elapsed", seconds}});
        } else {
            // A movie can be written and still give "ok" false, when the report says it is
            // degraded; the path and picture counts are printed either way.
            const auto report = exporter->report();
            tools::JsonLines::shared().print("export", {{"ok", !report.degraded()},
                                                        {"path", std::get<std::filesystem::path>(result).string()},
                                                        {"pictures", report.pictures},
                                                        {"picturesWritten", report.picturesWritten},
                                                        {"picturesDropped", report.picturesDropped},
                                                        {"seconds", report.movieSeconds},
                                                        {"elapsed", seconds}});
        }
        // Set after the line is printed, so whoever sees isDone return true knows the outcome is
        // already out.
        done_ = true;
    });
}

void LiveExport::didNotStart(const std::string& reason) {
    // An export already under way or finished is left alone, and no second "export" line appears.
    if (std::exchange(started_, true)) return;
    tools::JsonLines::shared().print("export",
                                     {{"ok", false}, {"error", "The export did not start."}, {"reason", reason}});
    done_ = true;
}

}  // namespace sorven::live_tool
