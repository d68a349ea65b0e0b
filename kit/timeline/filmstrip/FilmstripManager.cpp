#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/platform/Mutex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <utility>

#include "kit/core/Log.h"
#include "kit/media/Image.h"
#include "kit/platform/Check.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/timeline/filmstrip/FilmstripFrameGrabber.h"

namespace sorven {

namespace {

// A composed frame that takes longer than this is given up (the compositor
// answers every render, so this only guards against a stuck device).
constexpr auto renderTimeout = std::chrono::seconds(30);

bool hasMaskedOverlay(const Scene& scene) {
    for (const auto& text : scene.overlaysOf<OverlayText>())
        if (text->content().isMasked.value_or(false)) return true;
    for (const auto& image : scene.overlaysOf<OverlayImage>())
        if (image->content().isMasked.value_or(false)) return true;
    return false;
}

std::shared_ptr<Scene> sceneWithID(const Timeline& timeline, const UuidBytes& id) {
    for (auto& scene : timeline.scenes())
        if (scene && scene->id() == id) return scene;
    return nullptr;
}

// A thumbnail as the strip draws it, on screens of up to twice the point
// density: a clip keeps one for every 28 s it lasts, so a full picture each
// (8 MB at 1080p) would grow an hour's recording by a gigabyte.
std::optional<Image> thumbnailOf(const PixelBuffer& picture) {
    auto image = Image::from(picture);
    if (!image) return std::nullopt;
    constexpr double maxWidth = 2 * FilmstripManager::Style::imageWidth;
    constexpr double maxHeight = 2 * FilmstripManager::Style::imageHeight;
    const double scale = std::min({1.0, maxWidth / image->width(), maxHeight / image->height()});
    if (scale >= 1.0) return image;
    return image->pixelRepresentation(
        {std::max(1.0, std::round(image->width() * scale)), std::max(1.0, std::round(image->height() * scale))});
}

void appendImage(Clip& clip, SceneImages::ImagePtr image) {
    auto images = clip.filmstripImages.get();
    images.push_back(std::move(image));
    clip.filmstripImages.set(std::move(images));
}

}  // namespace

// One clip's reload: what the main queue read of the clip when it started.
struct FilmstripManager::Pass {
    ClipPtr clip;
    std::shared_ptr<Timeline> timeline;
    UuidBytes sceneID{};
    int count = 0;
    bool hasMediaFilename = false;
    std::optional<std::filesystem::path> file;
    std::vector<MediaTime> times;
    std::atomic<bool> replaced{false};
};

FilmstripManager::FilmstripManager(Executor& mainQueue, CompositorServices compositing, Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      mainQueue_(mainQueue),
      pipeline_(dependencies_.pipeline
                    ? dependencies_.pipeline
                    : ServerVideoPipeline::make(/*isRealtime=*/false, mainQueue_, std::move(compositing))),
      thumbnails_("co.sorven.FilmstripManager.thumbnails") {
    pipeline_->setCaptureScopePostfix("Filmstrip");
    if (!dependencies_.personSegmentation) {
        visionManager_ = std::make_unique<VisionManager>(mainQueue_, mainQueue_.clock());
        dependencies_.personSegmentation = [vision = visionManager_.get()](const PixelBuffer& picture) {
            std::optional<PixelBuffer> mask;
            vision->generatePersonSegmentationMask(picture,
                                                   [&](std::optional<PixelBuffer> made) { mask = std::move(made); });
            return mask;
        };
    }
}

FilmstripManager::~FilmstripManager() {
    safety_.cancel();
    for (auto& [id, pass] : passes_) pass->replaced = true;
    thumbnails_.stop(ThreadQueue::Pending::drop);
    cancellables_.cancelAll();
    liveCancellables_.cancelAll();
}

int FilmstripManager::imageCount(double width) {
    if (!(width > 0)) return 0;
    return static_cast<int>(std::ceil(width / Style::imageWidth));
}

std::vector<MediaTime> FilmstripManager::imageTimes(MediaTime start, int count) {
    const std::int32_t timescale = start.timescale > 0 ? start.timescale : 600;
    std::vector<MediaTime> times;
    for (int j = 0; j < count; ++j) times.push_back(start + MediaTime::fromSeconds(j * secondsPerImage, timescale));
    return times;
}

bool FilmstripManager::isIdle() const {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    return runningPasses_ == 0;
}

void FilmstripManager::setupForTimeline(std::shared_ptr<Timeline> timeline) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    timeline_ = std::move(timeline);
    cancellables_.cancelAll();
    liveCancellables_.cancelAll();
    recordedCancellables_.cancelAll();
    liveClip_.reset();
    for (auto& [id, pass] : passes_) pass->replaced = true;
    passes_.clear();
    if (!timeline_) return;

    cancellables_.insert(timeline_->clipsPublisher().sink(safety_.bind([this](const std::vector<ClipPtr>& clips) {
        for (const auto& clip : clips)
            if (clip && !clip->isAmbient() && !clip->endTime) startLiveFilmstrip(clip);
    })));
    // Changes only, after they are made.
    cancellables_.insert(dependencies_.recordingStatus.dropFirst()
                             .receiveOn(mainQueue_)
                             .sink(safety_.bind([this](const std::optional<RecordingStatus>& status) {
                                 SORVEN_DCHECK_RUN_ON(mainQueue_);
                                 if (status == RecordingStatus::ended || status == RecordingStatus::failed) {
                                     liveCancellables_.cancelAll();
                                     liveClip_.reset();
                                 }
                             })));
    reloadFilmstrip(std::nullopt, std::nullopt);
}

void FilmstripManager::reloadFilmstripForClip(std::optional<UuidBytes> clipID) {
    reloadFilmstrip(clipID, std::nullopt);
}

void FilmstripManager::reloadFilmstripForScenes(std::optional<UuidBytes> sceneID) {
    reloadFilmstrip(std::nullopt, sceneID);
}

void FilmstripManager::reloadFilmstrip(std::optional<UuidBytes> clipID, std::optional<UuidBytes> sceneID) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    if (!timeline_) {
        Log::debug("Filmstrip reload before any timeline was set up");
        return;
    }
    for (const auto& clip : timeline_->clips()) {
        if (!clip || clip->isAmbient()) continue;
        if (clipID && clip->id() != *clipID) continue;
        const auto& container = clip->selectedClipContainer();
        if (sceneID && container->sceneID != *sceneID) continue;

        clip->filmstripImages.set({});
        auto pass = std::make_shared<Pass>();
        pass->clip = clip;
        pass->timeline = timeline_;
        pass->sceneID = container->sceneID;
        pass->count = imageCount(clip->sizeForDuration());
        pass->hasMediaFilename = container->mediaFilename.has_value();
        if (pass->hasMediaFilename) {
            // A timeline without a folder has no recordings to read: no thumbnails.
            pass->file = timeline_->mediaFileURL(*container);
            pass->times = imageTimes(clip->startTime, pass->count);
        }
        auto& latest = passes_[clip->id()];
        if (latest) latest->replaced = true;
        latest = pass;
        ++runningPasses_;
        thumbnails_.post([this, pass] { runPass(pass); });
    }
}

void FilmstripManager::runPass(const std::shared_ptr<Pass>& pass) {
    // Without a recording every thumbnail is composed from a missing frame;
    // with one, each picture is grabbed just before it is composed, so a long
    // clip never holds all its decoded pictures at once.
    const std::size_t steps =
        pass->hasMediaFilename ? (pass->file ? pass->times.size() : 0) : static_cast<std::size_t>(pass->count);
    for (std::size_t step = 0; step < steps; ++step) {
        if (pass->replaced) break;
        auto scene = sceneWithID(*pass->timeline, pass->sceneID);
        if (!scene) continue;
        std::optional<SampleBuffer> input;
        if (pass->hasMediaFilename) {
            auto frames = grabFilmstripFrames(*pass->file, {pass->times[step]});
            if (frames.empty()) continue;
            input = std::move(frames.front());
        }
        if (input && input->imageBuffer() && hasMaskedOverlay(*scene)) {
            if (auto mask = dependencies_.personSegmentation(*input->imageBuffer()))
                pipeline_->personSegmentationMaskQueue.enqueue(std::move(*mask));
        }
        // One frame at a time: the scene and mask just given are this frame's.
        auto composed = std::make_shared<std::promise<std::optional<SampleBuffer>>>();
        auto result = composed->get_future();
        pipeline_->updateWithScene(scene);
        pipeline_->render(std::move(input),
                          [composed](std::optional<SampleBuffer> sample) { composed->set_value(std::move(sample)); });
        if (result.wait_for(renderTimeout) != std::future_status::ready) {
            Log::warning("A filmstrip thumbnail was not composed in time", /*once=*/true);
            continue;
        }
        auto sample = result.get();
        if (!sample || !sample->imageBuffer()) continue;
        auto image = thumbnailOf(*sample->imageBuffer());
        if (!image) continue;
        auto thumbnail = std::make_shared<const Image>(std::move(*image));
        mainQueue_.post(safety_.wrap([this, pass, thumbnail] { append(pass, thumbnail); }));
    }
    mainQueue_.post(safety_.wrap([this, pass] {
        SORVEN_DCHECK_RUN_ON(mainQueue_);
        if (auto it = passes_.find(pass->clip->id()); it != passes_.end() && it->second == pass) passes_.erase(it);
        passEnded();
    }));
}

void FilmstripManager::append(const std::shared_ptr<Pass>& pass, SceneImages::ImagePtr image) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // A pass replaced by a later reload of the clip (or a new timeline) must
    // not add to the list the later one fills.
    auto it = passes_.find(pass->clip->id());
    if (it == passes_.end() || it->second != pass) return;
    appendImage(*pass->clip, std::move(image));
}

void FilmstripManager::passEnded() {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    --runningPasses_;
}

void FilmstripManager::startLiveFilmstrip(ClipPtr clip) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // Every clip-list change during a recording names the open clip again;
    // starting over would hand it a second thumbnail at once.
    if (clip == liveClip_ && liveCancellables_.size() > 0) return;
    liveCancellables_.cancelAll();
    liveClip_ = clip;
    const auto interval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secondsPerImage));
    // Every scene's pictures come at the frame rate on the composing
    // threads, and which scene the clip shows is known on the main queue
    // only: the newest picture of each scene waits for it in one slot (the
    // picture the scene keeps anyway), never a queue of them.
    struct Slots {
        Mutex mutex;
        std::map<UuidBytes, SampleBuffer> newest SORVEN_GUARDED_BY(mutex);
        bool posted SORVEN_GUARDED_BY(mutex) = false;
    };
    auto slots = std::make_shared<Slots>();
    auto shown = std::make_shared<PassthroughSubject<SceneVideoOutput>>();
    Executor& main = mainQueue_;
    liveCancellables_.insert(
        dependencies_.sceneVideoOutputs.sink([slots, shown, &main](const SceneVideoOutput& output) {
            if (!output) return;
            {
                MutexLock lock(slots->mutex);
                slots->newest.insert_or_assign(output->first, output->second);
                if (std::exchange(slots->posted, true)) return;
            }
            main.post([slots, shown] {
                std::map<UuidBytes, SampleBuffer> newest;
                {
                    MutexLock lock(slots->mutex);
                    newest.swap(slots->newest);
                    slots->posted = false;
                }
                for (auto& [sceneID, picture] : newest) shown->send(std::make_pair(sceneID, std::move(picture)));
            });
        }));
    liveCancellables_.insert(shown->eraseToAnyPublisher()
                                 .filter([clip](const SceneVideoOutput& output) {
                                     return output && output->first == clip->selectedClipContainer()->sceneID;
                                 })
                                 .throttle(interval, mainQueue_)
                                 .sink([clip](const SceneVideoOutput& output) {
                                     if (!output || !output->second.imageBuffer()) return;
                                     if (auto image = thumbnailOf(*output->second.imageBuffer()))
                                         appendImage(*clip, std::make_shared<const Image>(std::move(*image)));
                                 }));
}

}  // namespace sorven
