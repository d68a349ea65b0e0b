// The scenes' compositors: made on first need, fed by the recorded-frame
// roads, their outputs turned into scene pictures and the program picture
// as the timeline's mode says, dropped when their scene leaves the project;
// the 66 ms rule after a scene change; the public scene operations.
#include <algorithm>
#include <utility>

#include "kit/core/GlobalStats.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/router/SceneRouting.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

bool isLiveOrRecording(const RouterTimeline& timeline) { return timeline.state() != TimelineState::replaying; }

}  // namespace

AVServerRouter::ScenePipelines AVServerRouter::pipelines(const std::shared_ptr<Scene>& scene) {
    SORVEN_CHECK(scene != nullptr);
    Size<std::int64_t> previewSize;
    {
        MutexLock lock(mutex_);
        if (auto it = scenePipelines_.find(scene->id()); it != scenePipelines_.end()) return it->second->pipelines;
        previewSize = scenePreviewSize_;
    }

    auto entry = std::make_unique<SceneEntry>();
    auto& made = entry->pipelines;
    made.livePipeline = environment_.makePipeline();
    made.scrubbingPipeline = environment_.makePipeline();
    made.skimmingPipeline = environment_.makePipeline();
    made.livePipeline->setCaptureScopePostfix("Live");
    made.scrubbingPipeline->setCaptureScopePostfix("Scrubbing");
    made.skimmingPipeline->setCaptureScopePostfix("Skimming");
    made.skimmingPipeline->setOutputSize(previewSize);
    made.skimmingPipeline->isOutputSizeScreenScaleDependant = true;
    made.skimmingPipeline->setAutoFrameIsImmediate(true);
    for (const auto& pipeline : {made.livePipeline, made.scrubbingPipeline, made.skimmingPipeline})
        pipeline->updateWithScene(scene);

    // Each output subscription holds the scene and tests the mode anew for
    // every picture.
    const auto self = weak();
    const auto timeline = environment_.timeline;
    entry->live = made.livePipeline->renderedSampleBuffer.publisher().sink(
        [self, scene, timeline](const std::optional<SampleBuffer>& picture) {
            if (!picture || !isLiveOrRecording(*timeline)) return;
            if (auto router = self.lock()) router->liveOrScrubbingOutput(*scene, *picture);
        });
    entry->scrubbing = made.scrubbingPipeline->renderedSampleBuffer.publisher().sink(
        [self, scene, timeline](const std::optional<SampleBuffer>& picture) {
            if (!picture || isLiveOrRecording(*timeline)) return;
            if (auto router = self.lock()) router->liveOrScrubbingOutput(*scene, *picture);
        });
    entry->skimming = made.skimmingPipeline->renderedSampleBuffer.publisher().sink(
        [self, scene, timeline](const std::optional<SampleBuffer>& picture) {
            if (!picture || !timeline->isSkimming()) return;
            if (auto router = self.lock()) router->skimmingOutput(*scene, *picture);
        });

    std::unique_ptr<SceneEntry> lost;
    ScenePipelines result;
    bool resize = false;
    {
        MutexLock lock(mutex_);
        auto [it, inserted] = scenePipelines_.try_emplace(scene->id(), nullptr);
        if (inserted) {
            it->second = std::move(entry);
            // The preview size changed while these were being made.
            resize = scenePreviewSize_ != previewSize;
            previewSize = scenePreviewSize_;
        } else {
            // Another thread made them first; ours go.
            lost = std::move(entry);
        }
        result = it->second->pipelines;
    }
    if (resize) result.skimmingPipeline->setOutputSize(previewSize);
    return result;
}

void AVServerRouter::removePipelines(const UuidBytes& sceneID) {
    // Taken out under the lock, ended outside it in this order: the three
    // output subscriptions, the vision subscriptions, the vision managers,
    // the compositors.
    std::unique_ptr<SceneEntry> pipelines;
    std::unique_ptr<SceneVisionEntry> scrubbing, skimming;
    {
        MutexLock lock(mutex_);
        if (auto it = scenePipelines_.find(sceneID); it != scenePipelines_.end()) {
            pipelines = std::move(it->second);
            scenePipelines_.erase(it);
        }
        if (auto it = scrubbingVisionManagers_.find(sceneID); it != scrubbingVisionManagers_.end()) {
            scrubbing = std::move(it->second);
            scrubbingVisionManagers_.erase(it);
        }
        if (auto it = skimmingVisionManagers_.find(sceneID); it != skimmingVisionManagers_.end()) {
            skimming = std::move(it->second);
            skimmingVisionManagers_.erase(it);
        }
    }
    if (pipelines) {
        pipelines->live.cancel();
        pipelines->scrubbing.cancel();
        pipelines->skimming.cancel();
    }
    for (auto* vision : {scrubbing.get(), skimming.get()}) {
        if (!vision) continue;
        vision->faceObservations.cancel();
        vision->personSegmentation.cancel();
    }
    scrubbing.reset();
    skimming.reset();
    pipelines.reset();
}

bool AVServerRouter::hasPipelines(const UuidBytes& sceneID) const {
    MutexLock lock(mutex_);
    return scenePipelines_.count(sceneID) != 0;
}

std::size_t AVServerRouter::pipelineSubscriptionCount(const UuidBytes& sceneID) const {
    MutexLock lock(mutex_);
    auto it = scenePipelines_.find(sceneID);
    if (it == scenePipelines_.end()) return 0;
    const auto& entry = *it->second;
    return std::size_t(entry.live.isActive()) + entry.scrubbing.isActive() + entry.skimming.isActive();
}

// Outputs.

void AVServerRouter::liveOrScrubbingOutput(Scene& scene, const SampleBuffer& picture) {
    const auto& timeline = *environment_.timeline;
    if (!timeline.isSkimming()) sceneOutput(scene, picture);
    if (auto current = timeline.currentScene(); current && current->id() == scene.id()) {
        GlobalStats::pipelineFPSCounter().increment();
        currentRenderedSampleBuffer_.send(picture);
        latestRenderedSampleBuffer_.set(picture);
    }
}

void AVServerRouter::skimmingOutput(Scene& scene, const SampleBuffer& picture) { sceneOutput(scene, picture); }

void AVServerRouter::sceneOutput(Scene& scene, const SampleBuffer& picture) {
    // The scene keeps it for its tile, which may look before the next one.
    scene.setLastSampleBuffer(picture);
    sceneVideoOutputs_.send(SceneVideoOutput{scene.id(), picture});
}

// Recorded frames: analysed by the scene's manager of that road, then drawn
// by the scene's compositor of that road (without input when the player has
// nothing to show).
void AVServerRouter::recordedFrame(const SceneSample& sample, SceneRole role) {
    if (sample.sample) {
        if (const auto picture = sample.sample->imageBuffer())
            sceneVisionManager(sample.sceneID, role)->analyze(*picture);
    }
    const auto scene = sceneWithID(scenes(), sample.sceneID);
    if (!scene) return;
    const auto made = pipelines(scene);
    auto& pipeline = role == SceneRole::skimming ? made.skimmingPipeline : made.scrubbingPipeline;
    pipeline->render(sample.sample);
}

// The timeline, its scene list and its current scene.

void AVServerRouter::timelineChanged(const std::shared_ptr<RouterProject>& project) {
    SORVEN_DCHECK_RUN_ON(main_);
    updateFaceRecognitionRequests();
    updatePersonSegmentationRequests();

    sceneCancellables_.cancelAll();
    blackFrameCancellable_.cancel();
    if (!project) return;
    const auto self = weak();
    sceneCancellables_.insert(project->scenesPublisher().receiveOn(main_).sink([self](const RouterSceneList& scenes) {
        if (auto router = self.lock()) router->sceneListChanged(scenes);
    }));

    blackFrameCancellable_ =
        project->currentScenePublisher()
            .receiveOn(main_)
            .filter([](const std::shared_ptr<Scene>& scene) { return scene != nullptr; })
            .removeDuplicates([](const std::shared_ptr<Scene>& a, const std::shared_ptr<Scene>& b) { return *a == *b; })
            .sink([self, attaching = true](const std::shared_ptr<Scene>& scene) mutable {
                if (auto router = self.lock()) {
                    router->sceneChanged(scene);
                    // The scene current when the project comes is applied
                    // with the project's scene list; each later one is a pick.
                    if (!std::exchange(attaching, false)) router->sceneUpdated(scene);
                }
            });
}

void AVServerRouter::sceneListChanged(const RouterSceneList& scenes) {
    SORVEN_DCHECK_RUN_ON(main_);
    updateFaceRecognitionRequests();
    updatePersonSegmentationRequests();

    std::set<UuidBytes> listed;
    for (const auto& scene : scenes)
        if (scene) listed.insert(scene->id());
    std::vector<UuidBytes> gone;
    {
        MutexLock lock(mutex_);
        for (const auto& [id, entry] : scenePipelines_)
            if (!listed.count(id)) gone.push_back(id);
    }
    for (const auto& id : gone) removePipelines(id);
}

// A switch to a scene whose source is silent must still change the program
// picture: unless the new scene's live compositor makes a picture within
// 66 ms, it composes one without input (its last picture again, or the
// overlays on black). Only a picture ends the wait: re-applying a scene
// publishes an empty value, which would otherwise leave the previous
// scene on air.
void AVServerRouter::sceneChanged(const std::shared_ptr<Scene>& scene) {
    SORVEN_DCHECK_RUN_ON(main_);
    const auto live = pipelines(scene).livePipeline;
    if (blackFrameTimeout_) blackFrameTimeout_->flag->cancel();
    blackFrameTimeout_.reset();

    auto flag = std::make_shared<CancelFlag>();
    SceneSwitchWait wait;
    wait.flag = flag;
    // The stream replays nothing, so the first picture seen is a new one.
    wait.subscription = live->renderedSampleBuffer.publisher()
                            .filter([](const std::optional<SampleBuffer>& picture) { return picture.has_value(); })
                            .first()
                            .sink([flag](const std::optional<SampleBuffer>&) { flag->cancel(); });
    blackFrameTimeout_ = std::move(wait);
    main_.postAfter(sceneSwitchTimeout, safety_.wrap([this, flag, live] {
        SORVEN_DCHECK_RUN_ON(main_);
        if (flag->isCancelled()) return;
        flag->cancel();
        blackFrameTimeout_.reset();
        live->render(std::nullopt);
    }),
                    flag);
}

// Public operations.

void AVServerRouter::sceneUpdated(const std::shared_ptr<Scene>& scene) {
    if (!scene) return;
    const auto made = pipelines(scene);
    for (const auto& pipeline : {made.livePipeline, made.scrubbingPipeline, made.skimmingPipeline})
        pipeline->updateWithScene(scene);
    // A camera layer still waiting for its camera feeds no pictures, and the
    // idle tick runs only without a base layer: without one composed here,
    // an edit (a layer, the watermark) would not reach the scene's picture
    // or the program until a camera came.
    if (const auto base = scene->baseLayer();
        base && base->cameraLayer() && *base->cameraLayer() && !(*base->cameraLayer())->camera())
        made.livePipeline->render(std::nullopt);
    sendBlurSetting(*scene);
}

std::optional<SampleBuffer> AVServerRouter::snapshot(const std::shared_ptr<Scene>& scene) {
    if (!scene) return std::nullopt;
    const auto made = pipelines(scene);
    return isLiveOrRecording(*environment_.timeline) ? made.livePipeline->renderedSampleBuffer.get()
                                                     : made.scrubbingPipeline->renderedSampleBuffer.get();
}

void AVServerRouter::hideImageOverlay(const std::shared_ptr<Scene>& scene) {
    if (!scene) return;
    std::vector<OverlayEntry> hidden;
    for (auto& overlay : scene->overlaysOf<OverlayImage>()) hidden.emplace_back(std::move(overlay));
    hideOverlays(scene, hidden);
}

void AVServerRouter::hideTextOverlay(const std::shared_ptr<Scene>& scene) {
    if (!scene) return;
    std::vector<OverlayEntry> hidden;
    for (auto& overlay : scene->overlaysOf<OverlayText>()) hidden.emplace_back(std::move(overlay));
    hideOverlays(scene, hidden);
}

// The entries are compared as the overlays themselves (the same object),
// so an overlay that merely looks like a hidden one stays drawn.
void AVServerRouter::hideOverlays(const std::shared_ptr<Scene>& scene, const std::vector<OverlayEntry>& hidden) {
    if (hidden.empty()) return;
    const auto made = pipelines(scene);
    for (const auto& pipeline : {made.livePipeline, made.scrubbingPipeline, made.skimmingPipeline}) {
        auto entries = pipeline->overlays();
        std::erase_if(entries, [&](const OverlayEntry& entry) {
            return std::find(hidden.begin(), hidden.end(), entry) != hidden.end();
        });
        pipeline->setOverlays(std::move(entries));
    }
}

Size<std::int64_t> AVServerRouter::scenePreviewSize() const {
    MutexLock lock(mutex_);
    return scenePreviewSize_;
}

void AVServerRouter::setScenePreviewSize(Size<std::int64_t> size) {
    std::vector<std::shared_ptr<ServerVideoPipeline>> skimming;
    {
        MutexLock lock(mutex_);
        scenePreviewSize_ = size;
        for (const auto& [id, entry] : scenePipelines_) skimming.push_back(entry->pipelines.skimmingPipeline);
    }
    for (const auto& pipeline : skimming) pipeline->setOutputSize(size);
}

}  // namespace sorven
