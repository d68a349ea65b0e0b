// One take on the timeline: from `startTime` to `endTime` (absent while the
// take is open), shown with the recording of one scene. A recorded clip
// holds every scene's recording of the take (`recordedClipContainers`) and,
// as a container object of its own, the one shown (`selectedClipContainer`).
// Ambient clips only log which scene was on while nothing was recorded; they
// have absolute host-clock times and are never stored. Recorded clips count
// from the start of their recording.
//
// Plain mutable object shared by reference, changed on the main loop; the
// project save encodes it on its own queue.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/MediaTime.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/SceneImages.h"
#include "kit/timeline/ClipContainer.h"

namespace sorven {

struct ProjectContext;

class Clip {
public:
    enum class MergeDirection { previous, next };
    // The neighbour's index: one before for previous, one after for next.
    static int targetIndex(MergeDirection direction, int index);
    // "Merge previous", "Merge next": the undo action's name.
    static const char* actionName(MergeDirection direction);

    // Timeline points per second of clip.
    static constexpr double timelineScale = 3;
    // The narrowest cell of a clip that is not growing.
    static constexpr double minimumWidth = 6;

    // A fresh id; the selected container is made from `sceneID` and
    // `mediaFilename` and is not one of `recordedClipContainers`. An open
    // clip counts its length from the recording `context` tells of (none:
    // no recording).
    Clip(const UuidBytes& sceneID, bool isAmbient, std::string title, MediaTime startTime,
         std::optional<MediaTime> endTime, std::optional<std::string> mediaFilename,
         std::vector<ClipContainerPtr> recordedClipContainers, std::shared_ptr<const ProjectContext> context = nullptr);
    // The same take with new container objects; the same id unless `newId`.
    Clip(const Clip& copy, bool newId);
    // A clip read from the project file keeps its stored id.
    Clip(const UuidBytes& id, std::string title, MediaTime startTime, std::optional<MediaTime> endTime,
         ClipContainerPtr selectedClipContainer, std::vector<ClipContainerPtr> recordedClipContainers);

    const UuidBytes& id() const { return id_; }
    bool isAmbient() const { return isAmbient_; }

    std::string title;
    MediaTime startTime;
    std::optional<MediaTime> endTime;

    const std::vector<ClipContainerPtr>& recordedClipContainers() const { return recordedClipContainers_; }
    const ClipContainerPtr& selectedClipContainer() const { return selectedClipContainer_; }
    // Appends the object itself, not a copy.
    void addRecordedClipContainer(ClipContainerPtr container);
    // Shows another scene's recording; the recorded containers stay.
    void updateSource(std::string newTitle, const UuidBytes& sceneID, std::optional<std::string> mediaFilename);

    // Thumbnails from the filmstrip; never stored, copied or compared.
    Published<std::vector<SceneImages::ImagePtr>> filmstripImages;

    // Seconds; an open clip counts up to the present recording offset of
    // its project's context, and 0 while no recording has a start time.
    double duration() const;
    // Points on the timeline: the rounded duration at `timelineScale`,
    // at least `minimumWidth` except for the clip growing in the recording
    // under way.
    double sizeForDuration() const;
    // For logs: Clip<"title"> startTime<1.00s> endTime<2.00s> duration<1.00s> >
    std::string description() const;

    // Id, title, times (as rational times), containers and the selected
    // container; ambience and thumbnails do not count.
    friend bool operator==(const Clip& a, const Clip& b);
    std::size_t hash() const;

private:
    UuidBytes id_;
    bool isAmbient_ = false;
    // Where an open clip learns of the recording; null for one made without.
    std::shared_ptr<const ProjectContext> context_;
    std::vector<ClipContainerPtr> recordedClipContainers_;
    ClipContainerPtr selectedClipContainer_;
};

using ClipPtr = std::shared_ptr<Clip>;

// The sum of the clips' durations, 0 for none.
double totalDuration(const std::vector<ClipPtr>& clips);

}  // namespace sorven
