// Exports the whole project as one MPEG-4 movie: the clips taken when the
// export starts are exported one after another, each by a ClipExporter into
// "<processing folder>/<UUID>.mp4", then joined end to end as their
// CompositionPlan lays them out (MovieJoiner.h) into the destination, with
// the index first, and the result is signed. The clips' movies stay in the
// processing folder.
//
// A clip whose recording cannot be read (readingError) is left out, as a
// movie without a picture is, and named in the report; when every clip was
// left out the export ends with readingError. Any other error of a clip
// ends the export with that error; a movie that cannot be joined, or a
// project without clips, gives writingError. So does a processing folder
// that is not there when the export starts, a clip begins or the join
// begins: a library whose disk went away is never made again, and the
// report's `writeFailure` says why (LibraryError::gone), as it does for a
// clip or a join that could not be written (a full disk). The clips' movies
// are work files (ExportWorkFiles.h): removed when the export
// ends, whatever the outcome, when the exporter goes first (`cancel` waits
// for the running step, then removes them); what a killed
// export left is removed when an export or a project opening next finds it.
// Progress is the share of the project's length written so far. Beside the
// movie, `report()` sums what the clips lost, counts the clips left out and
// compares the joined movie's length with the clips' total: a movie that
// lost a clip or much of one is reported degraded.
//
// Threads: `exportMovie` is called on the project's thread (the main loop),
// where the clips are read; every later step runs on the exporter's queue
// "co.sorven.exporter.timeline", which also calls back. The caller keeps
// the exporter alive until the result.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Result.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/timeline/export/BaseExporter.h"
#include "kit/timeline/export/ClipExportSource.h"
#include "kit/timeline/export/ClipExporter.h"
#include "kit/timeline/export/CompositionPlan.h"

namespace sorven {

class MediaLibrary;
class Timeline;

class TimelineExporter final : public BaseExporter, public std::enable_shared_from_this<TimelineExporter> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr const char* queueLabel = "co.sorven.exporter.timeline";

    struct Environment {
        // Where the clips' movies go; when empty, the ".processing" folder
        // of `library` (one of the two is needed).
        std::optional<std::filesystem::path> processingFolder;
        std::shared_ptr<MediaLibrary> library;
        // For the clip exporters.
        ClipExporter::Environment clip;
    };

    // `compositing`: what the clip exporters' compositors take from the
    // process; `exporting`: what signs the final movie and, through the
    // clip exporters, each clip's, and analyses the clips' scenes.
    static std::shared_ptr<TimelineExporter> make(std::shared_ptr<Timeline> timeline,
                                                  std::filesystem::path destinationPath, CompositorServices compositing,
                                                  ExportServices exporting, Environment environment);
    TimelineExporter(Passkey, std::shared_ptr<Timeline> timeline, std::filesystem::path destinationPath,
                     CompositorServices compositing, ExportServices exporting, Environment environment);
    ~TimelineExporter() override;

    void exportMovie(ProgressHandler progressHandler, Completion completion) override;
    void cancel() override;
    ExportReport report() const override { return report_; }

    // The plan the last join followed (for tests and logs); on the queue,
    // or after the result.
    const std::optional<CompositionPlan>& compositionPlan() const { return plan_; }
    // The clips' movies, in clip order; same rule.
    const std::vector<CompositionPlan::Movie>& processedClipAssets() const { return processedClipAssets_; }

private:
    struct PendingClip {
        ClipExportSource source;
        double duration = 0;
    };

    // On queue_.
    void exportNextClip();
    void clipDidFinish(ExportResult result);
    void merge();
    void complete(ExportResult result);
    void removeWorkFiles();
    // The processing folder to write into now; when it is not there the
    // export ends with writingError and its reason in the report.
    Result<std::filesystem::path> readyProcessingFolder();

    const std::shared_ptr<Timeline> timeline_;
    const std::filesystem::path destinationPath_;
    const CompositorServices compositing_;
    const ExportServices exporting_;
    // What the clip exporters take: the same analysis, and a signer that
    // keeps quiet.
    const ExportServices clipExporting_;
    const Environment environment_;

    // Owned by queue_ once the export started.
    std::vector<PendingClip> clips_;
    std::size_t nextClip_ = 0;
    double totalDuration_ = 0;
    double processedDuration_ = 0;
    std::vector<CompositionPlan::Movie> processedClipAssets_;
    std::shared_ptr<ClipExporter> clipExporter_;
    // Every movie this export wrote into the processing folder, and the
    // folder's shared lock while it runs.
    std::vector<std::filesystem::path> workFiles_;
    std::unique_ptr<FileDescriptor> workLock_;
    std::optional<CompositionPlan> plan_;
    ProgressHandler progressHandler_;
    Completion completion_;
    bool completed_ = false;
    // Final when the result is handed over.
    ExportReport report_;

    // Last: stopped first.
    ThreadQueue queue_;
};

}  // namespace sorven
