// Exports one recorded clip as an MPEG-4 movie: reads the clip's span of its
// recording ('420f' pictures, PCM sound), composes every picture again
// through the clip's scene with a compositor of its own that never drops a
// frame (or hands it over as it is where composing would not change it),
// and writes H.264 1920x1080 (libx264, see `videoSettings`) and AAC
// stereo 44.1 kHz, both starting at time zero; then signs the movie.
//
// A scene without a base layer gets trunc(length x 30) pictures composed
// from its overlays alone, 1/30 s apart. Faces and the person mask are
// analysed only when the scene asks for them (automatic framing, an overlay
// drawn behind the person).
//
// Threads: everything after construction runs on the exporter's own thread
// "co.sorven.exporter.clip.io" (the same label for every exporter), with the
// stages of a picture overlapping: the recording's pictures are decoded
// ahead on a thread of their own (ClipPictureReader.h), a few pictures are
// composed at once (the GPU draws one while the one before is read back),
// and the writer encodes on its own thread (x264 with threads of its own)
// behind its short queue. Every queue between them holds a few pictures at
// most, and pictures reach the writer in their order, each exactly once. A
// scene that draws its base layer alone skips the compositor for pictures
// that already fill the frame (IdentityComposition.h). Pictures of a scene
// without base layer are composed one at a time, as the compositor repeats
// its last one. The main loop is never involved. Progress comes on the
// exporter's thread, and so does the one result. Made with `make` on the
// project's thread; the caller keeps the exporter alive until the result,
// and releasing it earlier cancels the export (no result comes); `cancel`
// also waits for the export's running step and removes the unfinished movie.
//
// The movie is written under a name of its own beside the destination and
// renamed to it once whole (PartialMovie.h): a killed export leaves nothing
// under the destination, and a destination that exists is refused.
//
// Results: the destination path once the movie is finished (whether or not
// signing worked); writingError when the movie cannot be started or the
// writer ends failed, with why in `report().writeFailure` (a full disk);
// readingError when the recording cannot be read or no picture could be
// written (the unfinished movie is removed), with the recording and why
// named in `report().unreadableRecordings`; the source's own error
// (ClipExportSource.h) before anything is written. Beside a
// movie, `report()` counts the pictures that could not be composed or
// written and compares the movie's length with the clip's: a recording that
// ends early gives a short movie, which is reported degraded.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/compositing/vision/VisionManager.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/media/assets/MovieWriter.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/timeline/PartialMovie.h"
#include "kit/timeline/export/BaseExporter.h"
#include "kit/timeline/export/ClipExportSource.h"
#include "kit/timeline/export/ClipPictureReader.h"
#include "kit/timeline/export/ExportServices.h"
#include "kit/timeline/export/IdentityComposition.h"

namespace sorven {

class Clip;
class Timeline;

class ClipExporter final : public BaseExporter, public std::enable_shared_from_this<ClipExporter> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr const char* queueLabel = "co.sorven.exporter.clip.io";

    // The movie: H.264 at a fixed 8 Mbit/s average (libx264 ultrafast, Main
    // profile, a key frame every 30 pictures), AAC stereo 44.1 kHz 128 kbit/s.
    static MovieVideoSettings videoSettings();
    static MovieAudioSettings audioSettings();

    struct Environment {
        // The compositor's environment.
        ServerVideoPipeline::Environment pipeline;
    };

    // On the project's thread; reads the project once and writes nothing.
    // `compositing`: what the exporter's compositor takes from the process;
    // `exporting`: what signs the movie and analyses the scene.
    static std::shared_ptr<ClipExporter> make(const Timeline& timeline, const Clip& clip,
                                              std::filesystem::path destinationPath, CompositorServices compositing,
                                              ExportServices exporting, Environment environment = {});
    static std::shared_ptr<ClipExporter> make(ClipExportSource source, std::filesystem::path destinationPath,
                                              CompositorServices compositing, ExportServices exporting,
                                              Environment environment = {});

    ClipExporter(Passkey, ClipExportSource source, std::filesystem::path destinationPath,
                 CompositorServices compositing, ExportServices exporting, Environment environment);
    ~ClipExporter() override;

    void exportMovie(ProgressHandler progressHandler, Completion completion) override;
    void cancel() override;
    ExportReport report() const override { return report_; }

    const std::filesystem::path& destinationPath() const { return destinationPath_; }
    const ClipExportSource& source() const { return source_; }

private:
    class DroppingExecutor;

    // A picture on its way to the writer: being composed, or ready (with
    // none when it could not be composed).
    struct PendingPicture {
        MediaTime presentationTime;
        MediaTime duration;
        std::optional<SampleBuffer> picture;
        bool ready = false;
    };

    // Pictures asked of the reader ahead and not yet composing.
    static constexpr std::size_t readAheadPictures = 3;
    // Pictures composing, or composed and waiting for the writer.
    static constexpr std::size_t picturesInFlight = 3;

    // On queue_.
    void start();
    std::optional<Exporter::ExportError> prepare();
    void exportVideo();
    void startPicture(SampleBuffer sample);
    void didReadPicture(std::optional<SampleBuffer> sample);
    void didCompose(std::uint64_t sequence, std::optional<SampleBuffer> composed);
    void exportVideoNoBase();
    void exportAudio();
    void appendPicture(SampleBuffer composed, MediaTime presentationTime, MediaTime duration);
    void finishVideo();
    void maybeFinish();
    void didFinishWriting();
    void watchWriter();
    void submit(std::optional<SampleBuffer> input, ServerVideoPipeline::Completion completion);
    std::optional<SampleBuffer> compose(std::optional<SampleBuffer> input);
    void reportProgress(MediaTime presentationTime);
    void completeFailureOnceIdle();
    void complete(ExportResult result);
    // Names the clip's recording in the report as one that gave nothing.
    void noteUnreadable(std::string reason);

    const ClipExportSource source_;
    const std::filesystem::path destinationPath_;
    const ExportServices exporting_;
    Environment environment_;
    std::unique_ptr<DroppingExecutor> idleTicks_;
    std::shared_ptr<ServerVideoPipeline> pipeline_;

    // Owned by queue_.
    std::unique_ptr<VisionManager> visionManager_;
    std::unique_ptr<AssetReader> audioReader_;
    std::unique_ptr<ClipPictureReader> pictureReader_;
    IdentityComposition identity_;
    std::deque<SampleBuffer> readPictures_;
    std::deque<PendingPicture> pendingPictures_;
    // The sequence number of pendingPictures_.front().
    std::uint64_t firstPendingSequence_ = 0;
    std::size_t readsAsked_ = 0;
    bool readingEnded_ = false;
    // Written beside the destination, which it becomes once whole.
    std::unique_ptr<PartialMovie> movie_;
    std::shared_ptr<MovieWriter> assetWriter_;
    std::shared_ptr<MovieWriterInput> videoWriterInput_;
    std::shared_ptr<MovieWriterInput> audioWriterInput_;
    std::optional<int> remainingFrameCount_;
    // Final when the result is handed over.
    ExportReport report_;
    bool finishing_ = false;
    bool completed_ = false;
    std::optional<Exporter::ExportError> failure_;
    ProgressHandler progressHandler_;
    Completion completion_;

    std::atomic<bool> finishedVideo_{false};
    std::atomic<bool> finishedAudio_{false};

    // Stopped first, while the rest still stands: the queue, then the
    // answers of the reader and the compositor that post to it.
    ThreadQueue queue_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
