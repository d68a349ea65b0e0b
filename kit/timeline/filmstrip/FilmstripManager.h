// Makes the thumbnails of the timeline's clips (`Clip::filmstripImages`):
// a reload pass composes frames of a clip's recording, taken every thumbnail
// width of timeline (85 / 3 s apart), through a non-real-time scene
// compositor of its own with the clip's selected scene; the clip being
// recorded instead gains a thumbnail from the scenes' live composed output
// once per thumbnail width.
//
// Threads: every public method is called on the main queue, and every change
// of a clip's thumbnails is made there. A pass reads the recording, asks for
// person masks and waits for each composed frame on the manager's own thread
// ("co.sorven.FilmstripManager.thumbnails"), one frame at a time, so a frame's
// mask and scene are the ones it is composed with. A pass replaced by a later
// one for the same clip stops, and what it still delivers is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/compositing/vision/VisionManager.h"
#include "kit/media/MediaTime.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/timeline/Clip.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

class FilmstripManager {
public:
    // The timeline layout's measures, in points.
    struct Style {
        static constexpr double imageWidth = 85;
        static constexpr double imageHeight = 48;
        // Points of timeline per second of clip.
        static constexpr double timelineScale = 3;
    };
    // Seconds of clip one thumbnail covers (28.333…).
    static constexpr double secondsPerImage = Style::imageWidth / Style::timelineScale;

    // The latest composed frame of some scene, with the scene's id.
    using SceneVideoOutput = std::optional<std::pair<UuidBytes, SampleBuffer>>;
    // A person mask of the picture, or nothing; synchronous.
    using PersonSegmentation = std::function<std::optional<PixelBuffer>(const PixelBuffer&)>;

    struct Dependencies {
        // The recording manager's status: the current one on subscription,
        // then every change (as a published value gives them).
        AnyPublisher<std::optional<RecordingStatus>> recordingStatus =
            AnyPublisher<std::optional<RecordingStatus>>::never();
        // The video router's composed output of every scene.
        AnyPublisher<SceneVideoOutput> sceneVideoOutputs = AnyPublisher<SceneVideoOutput>::never();
        // Nothing: a non-real-time compositor labelled "Filmstrip", ticking
        // on the main queue.
        std::shared_ptr<ServerVideoPipeline> pipeline;
        // Nothing: a vision manager's one-shot segmentation.
        PersonSegmentation personSegmentation;
    };

    // `mainQueue`: where thumbnails are changed and the live ones throttled
    // (the main loop); it outlives the manager. `compositing`: what its own
    // compositor takes from the process.
    FilmstripManager(Executor& mainQueue, CompositorServices compositing, Dependencies dependencies);
    ~FilmstripManager();
    FilmstripManager(const FilmstripManager&) = delete;
    FilmstripManager& operator=(const FilmstripManager&) = delete;

    // Makes `timeline` the manager's, drops every earlier subscription and
    // pass, follows its clip list (a clip without end time gets the live
    // filmstrip) and the recording status, and reloads every clip.
    void setupForTimeline(std::shared_ptr<Timeline> timeline);
    // Nothing: every clip.
    void reloadFilmstripForClip(std::optional<UuidBytes> clipID);
    // The clips whose selected recording is of that scene; nothing: every clip.
    void reloadFilmstripForScenes(std::optional<UuidBytes> sceneID);
    // Empties and refills the thumbnails of the timeline's non-ambient clips,
    // narrowed to one clip and/or one scene. Ignored before a set-up.
    void reloadFilmstrip(std::optional<UuidBytes> clipID, std::optional<UuidBytes> sceneID);
    // Thumbnails of `clip` from the live output of its selected scene, at
    // most one per `secondsPerImage`; ends any other clip's live filmstrip.
    void startLiveFilmstrip(ClipPtr clip);

    // Thumbnails for a cell `width` points wide.
    static int imageCount(double width);
    // The recording times of `count` thumbnails of a clip starting at `start`.
    static std::vector<MediaTime> imageTimes(MediaTime start, int count);

    const std::shared_ptr<ServerVideoPipeline>& pipeline() const { return pipeline_; }
    // No pass is running or has thumbnails still to hand over.
    bool isIdle() const;

private:
    struct Pass;

    void runPass(const std::shared_ptr<Pass>& pass);
    void append(const std::shared_ptr<Pass>& pass, SceneImages::ImagePtr image);
    void passEnded();

    Dependencies dependencies_;
    Executor& mainQueue_;
    std::shared_ptr<ServerVideoPipeline> pipeline_;
    std::unique_ptr<VisionManager> visionManager_;
    ThreadQueue thumbnails_;

    // On the main queue.
    std::shared_ptr<Timeline> timeline_ SORVEN_GUARDED_BY(mainQueue_);
    CancellableSet cancellables_ SORVEN_GUARDED_BY(mainQueue_);
    CancellableSet liveCancellables_ SORVEN_GUARDED_BY(mainQueue_);
    CancellableSet recordedCancellables_ SORVEN_GUARDED_BY(mainQueue_);
    ClipPtr liveClip_ SORVEN_GUARDED_BY(mainQueue_);
    // The latest pass of each clip; a pass not found here was replaced.
    std::map<UuidBytes, std::shared_ptr<Pass>> passes_ SORVEN_GUARDED_BY(mainQueue_);
    int runningPasses_ SORVEN_GUARDED_BY(mainQueue_) = 0;

    ScopedTaskSafety safety_;
};

}  // namespace sorven
