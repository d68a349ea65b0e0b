// Recording clips, splitting, merging and the look-ups of the timeline.
#include <algorithm>

#include "kit/timeline/MediaFolder.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

// Gives the bare name without its folder, as containers store it. There is none when the scene's
// base layer has no capture source or when no recorder writes that source.
std::optional<std::string> recordedFileName(const ProjectContext& context, const Scene& scene) {
    auto captureID = scene.baseLayerCaptureID();
    if (!captureID) return std::nullopt;
    auto destination = context.recorderDestination(*captureID);
    if (!destination) return std::nullopt;
    return destination->filename().string();
}

// Compares ids and not pointers, so a caller may pass another object that stands for the same
// clip.
std::optional<std::size_t> indexOf(const std::vector<ClipPtr>& clips, const UuidBytes& id) {
    for (std::size_t index = 0; index < clips.size(); ++index)
        if (clips[index]->id() == id) return index;
    return std::nullopt;
}

}  // namespace

// Starts a clip at the current recording offset and leaves its end open; the next call or
// endLastRecordedClip closes it. The scene must not be null.
void Timeline::addRecordedClip(const std::shared_ptr<Scene>& scene) {
    auto mediaFilename = recordedFileName(*context_, *scene);
    const MediaTime offset = context_->recordingOffset();
    auto list = clips();
    // The offset was read once, so the earlier clip ends exactly where the new one starts, with no
    // gap or overlap. An end that is already set stays.
    if (!list.empty() && !list.back()->endTime) list.back()->endTime = offset;
    // Each scene gets a container, not just the one shown, so the clip can later be switched to
    // what another scene recorded in the same stretch. Scenes without a recorder get one without a
    // file name.
    std::vector<ClipContainerPtr> containers;
    for (auto& each : scenes())
        containers.push_back(std::make_shared<ClipContainer>(each->id(), recordedFileName(*context_, *each)));
    list.push_back(std::make_shared<Clip>(scene->id(), false, scene->title(), offset, std::nullopt,
                                          std::move(mediaFilename), std::move(containers), context_));
    clips_.set(std::move(list));
}

// Does nothing when the last clip is ambient or already has its end, so a repeated call does not
// move the end.
void Timeline::endLastRecordedClip() {
    auto list = clips();
    if (list.empty() || list.back()->isAmbient() || list.back()->endTime) return;
    list.back()->endTime = context_->recordingOffset();
    clips_.set(std::move(list));
}

// A clip goes only if neither its selected container nor any recorded one leads to a regular file
// below the media folder. Kept ids and ambient clips stay whatever their files. Without a project
// folder nothing can be looked up, so nothing is removed.
std::size_t Timeline::removeClipsWithoutRecordings(const std::vector<UuidBytes>& kept) {
    auto folder = filePathURL();
    if (!folder) return 0;
    const auto media = *folder / mediaPathComponent;
    const auto hasMovie = [&](const ClipContainer& container) {
        auto file = resolveMediaName(media, container.mediaFilename);
        return file && regularFileBelow(media, *file);
    };
    auto list = clips();
    const auto before = list.size();
    std::erase_if(list, [&](const ClipPtr& clip) {
        if (clip->isAmbient() || std::find(kept.begin(), kept.end(), clip->id()) != kept.end()) return false;
        if (hasMovie(*clip->selectedClipContainer())) return false;
        const auto& recorded = clip->recordedClipContainers();
        return std::none_of(recorded.begin(), recorded.end(), [&](const ClipContainerPtr& c) { return hasMovie(*c); });
    });
    const auto removed = before - list.size();
    // Returns before publishing, so observers hear nothing when the list is unchanged.
    if (removed == 0) return 0;
    clips_.set(std::move(list));
    if (isAmbient()) addAmbientClip(currentScene());
    return removed;
}

// Replaces the clip with two copies that meet at the split time and leaves the original object
// untouched for the result. A clip from 10 to 18 seconds split at 0.25 gives 10 to 12 and 12 to
// 18. An unknown clip gives nothing.
std::optional<Timeline::SplitResult> Timeline::splitClip(const ClipPtr& clip, double progress) {
    auto list = clips();
    auto index = indexOf(list, clip->id());
    if (!index) return std::nullopt;
    auto first = std::make_shared<Clip>(*clip, false);
    // The split time is computed at the clip's own timescale; a start that is not numeric has none
    // to offer, so 30000 stands in.
    const std::int32_t timescale = clip->startTime.isNumeric() ? clip->startTime.timescale : 30000;
    const MediaTime splitTime = clip->startTime + MediaTime::fromSeconds(clip->duration() * progress, timescale);
    auto second = std::make_shared<Clip>(*clip, true);
    first->endTime = splitTime;
    second->startTime = splitTime;
    list[*index] = first;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*index) + 1, second);
    clips_.set(std::move(list));
    return SplitResult{clip, static_cast<int>(*index), first, second};
}

// The neighbour absorbs the clip and keeps its own place and identity as an object; the clip is
// then taken out of the list. Gives nothing when the clip is unknown or has no neighbour on that
// side.
std::optional<Timeline::MergeResult> Timeline::mergeClip(const ClipPtr& clip, Clip::MergeDirection direction) {
    auto list = clips();
    auto index = indexOf(list, clip->id());
    if (!index) return std::nullopt;
    const int target = Clip::targetIndex(direction, static_cast<int>(*index));
    if (target < 0 || static_cast<std::size_t>(target) >= list.size()) return std::nullopt;
    auto neighbour = list[static_cast<std::size_t>(target)];
    // Copied before the neighbour is changed below, because the result must hold its earlier
    // state.
    auto before = std::make_shared<Clip>(*neighbour, false);
    if (direction == Clip::MergeDirection::next)
        neighbour->startTime = clip->startTime;
    else
        neighbour->endTime = clip->endTime;
    for (auto& container : clip->recordedClipContainers()) {
        // Fetched again on each pass, since the call below adds to this list. Where both clips
        // have a container for a scene, the neighbour's own one wins.
        const auto& held = neighbour->recordedClipContainers();
        const bool has = std::any_of(held.begin(), held.end(),
                                     [&](const ClipContainerPtr& each) { return each->sceneID == container->sceneID; });
        if (!has)
            neighbour->addRecordedClipContainer(
                std::make_shared<ClipContainer>(container->sceneID, container->mediaFilename));
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    clips_.set(std::move(list));
    MergeResult result;
    result.originalFirstClip = direction == Clip::MergeDirection::next ? clip : before;
    result.originalSecondClip = direction == Clip::MergeDirection::next ? before : clip;
    result.mergedClip = neighbour;
    result.direction = direction;
    // Both positions count in the list before the removal: a clip at 2 merged into a target at 3
    // gives 2 and 3.
    result.rangeLower = std::min(static_cast<int>(*index), target);
    result.rangeUpper = std::max(static_cast<int>(*index), target);
    return result;
}

// Gives the second scene the first scene's recording in each clip that has the one and lacks the
// other. A clip that already knows the second scene is skipped, so a repeated call adds nothing.
// The clips are changed in place.
void Timeline::postFillRecordedClipContainers(const Scene& from, const Scene& to) {
    for (auto& each : clips()) {
        const auto& held = each->recordedClipContainers();
        if (std::any_of(held.begin(), held.end(), [&](const ClipContainerPtr& c) { return c->sceneID == to.id(); }))
            continue;
        auto source =
            std::find_if(held.begin(), held.end(), [&](const ClipContainerPtr& c) { return c->sceneID == from.id(); });
        if (source == held.end()) continue;
        auto name = (*source)->mediaFilename;
        each->addRecordedClipContainer(std::make_shared<ClipContainer>(to.id(), std::move(name)));
    }
}

std::shared_ptr<Scene> Timeline::scene(const UuidBytes& id) const {
    for (auto& each : scenes())
        if (each->id() == id) return each;
    return nullptr;
}

ClipPtr Timeline::clip(const UuidBytes& id) const {
    for (auto& each : clips())
        if (each->id() == id) return each;
    return nullptr;
}

double Timeline::totalDuration() const { return sorven::totalDuration(clips()); }

// Adds up the clips before the given one and then its share: with lengths of 4 and 6 seconds,
// halfway through the second is 4 + 3 = 7. A clip that is not in the list gives the whole sum.
double Timeline::partialDuration(const Clip& until, double progress) const {
    double sum = 0;
    for (auto& each : clips()) {
        if (each->id() == until.id()) return sum + each->duration() * progress;
        sum += each->duration();
    }
    return sum;
}

}  // namespace sorven
