/*
 * Builds, copies, measures and compares the clips of the timeline. The width, the description and
 * the total all rest on duration(), which for an open clip asks the project context anew at each
 * call, so two calls may differ. Containers are held by pointer and changed in place; that is why
 * copying a clip clones them, and why equality and hash look at their contents instead of their
 * addresses.
 */
#include "kit/timeline/Clip.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "kit/timeline/ProjectContext.h"

namespace sorven {

namespace {

// The running seed's own shifted bits take part, so the order of the calls matters: a hash must
// feed its fields in a fixed order.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashUuid(const UuidBytes& id) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

// Clones each container, so a later change to the copy's containers leaves the original's alone.
// The pointers must not be null, since each is dereferenced.
std::vector<ClipContainerPtr> copied(const std::vector<ClipContainerPtr>& containers) {
    std::vector<ClipContainerPtr> copies;
    copies.reserve(containers.size());
    for (auto& container : containers) copies.push_back(std::make_shared<ClipContainer>(*container));
    return copies;
}

std::string seconds(double value) {
    char text[64];
    // Rounds to two decimals, so 1.5 gives "1.50"; snprintf cuts off a text too long for the
    // buffer instead of writing past it.
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::size_t ClipContainer::hash() const {
    std::size_t seed = hashUuid(sceneID);
    combine(seed, mediaFilename ? 1 : 0);
    if (mediaFilename) combine(seed, std::hash<std::string>{}(*mediaFilename));
    return seed;
}

// No range check: previous at index 0 gives -1, and next at the last index gives one past the end,
// so the caller must test the result before indexing.
int Clip::targetIndex(MergeDirection direction, int index) {
    return direction == MergeDirection::previous ? index - 1 : index + 1;
}

const char* Clip::actionName(MergeDirection direction) {
    return direction == MergeDirection::previous ? "Merge previous" : "Merge next";
}

Clip::Clip(const UuidBytes& sceneID, bool isAmbient, std::string title, MediaTime startTime,
           std::optional<MediaTime> endTime, std::optional<std::string> mediaFilename,
           std::vector<ClipContainerPtr> recordedClipContainers, std::shared_ptr<const ProjectContext> context)
    : title(std::move(title)),
      startTime(startTime),
      endTime(endTime),
      id_(makeUuidBytes()),
      isAmbient_(isAmbient),
      context_(std::move(context)),
      recordedClipContainers_(std::move(recordedClipContainers)),
      selectedClipContainer_(std::make_shared<ClipContainer>(sceneID, std::move(mediaFilename))) {}

// The context is shared, not cloned, so the copy of an open clip goes on counting with the same
// recording.
Clip::Clip(const Clip& copy, bool newId)
    : title(copy.title),
      startTime(copy.startTime),
      endTime(copy.endTime),
      id_(newId ? makeUuidBytes() : copy.id_),
      isAmbient_(copy.isAmbient_),
      context_(copy.context_),
      recordedClipContainers_(copied(copy.recordedClipContainers_)),
      selectedClipContainer_(std::make_shared<ClipContainer>(*copy.selectedClipContainer_)) {}

// Leaves isAmbient_ false and context_ null, so a clip made here without an end time has a
// duration of 0.
Clip::Clip(const UuidBytes& id, std::string title, MediaTime startTime, std::optional<MediaTime> endTime,
           ClipContainerPtr selectedClipContainer, std::vector<ClipContainerPtr> recordedClipContainers)
    : title(std::move(title)),
      startTime(startTime),
      endTime(endTime),
      id_(id),
      recordedClipContainers_(std::move(recordedClipContainers)),
      selectedClipContainer_(std::move(selectedClipContainer)) {}

void Clip::addRecordedClipContainer(ClipContainerPtr container) {
    recordedClipContainers_.push_back(std::move(container));
}

void Clip::updateSource(std::string newTitle, const UuidBytes& sceneID, std::optional<std::string> mediaFilename) {
    title = std::move(newTitle);
    // Writes into the existing container object, so whoever holds the selected container's pointer
    // sees the new scene too.
    selectedClipContainer_->sceneID = sceneID;
    selectedClipContainer_->mediaFilename = std::move(mediaFilename);
}

double Clip::duration() const {
    MediaTime end;
    if (endTime) {
        end = *endTime;
    } else {
        if (!context_) return 0;
        auto start = context_->recordingStartTime();
        if (!start) return 0;
        // Host time becomes an offset in the recording: if it began at 100 s and it is now 130 s,
        // the end is 30 s, and a clip that started at 20 s lasts 10 s.
        end = context_->now() - *start;
    }
    return (end - startTime).seconds();
}

double Clip::sizeForDuration() const {
    // Rounding comes before scaling, so the width moves in steps of 3 points: 2.4 s gives 6 and
    // 2.6 s gives 9.
    double width = std::round(duration()) * timelineScale;
    if (!endTime && context_ && context_->recordingStatus() == RecordingStatus::started &&
        context_->timelineState() == TimelineState::recording)
        return width;
    // std::max would return the NaN, because comparing it with the minimum is false, so it has to
    // be caught first.
    if (std::isnan(width)) return minimumWidth;
    return std::max(width, minimumWidth);
}

std::string Clip::description() const {
    // An open clip prints its end as 0.00s, although its duration may be above zero.
    return "Clip<\"" + title + "\" startTime<" + seconds(startTime.seconds()) + "s> endTime<" +
           seconds(endTime ? endTime->seconds() : 0.0) + "s> duration<" + seconds(duration()) + "s> >";
}

bool operator==(const Clip& a, const Clip& b) {
    if (a.id_ != b.id_ || a.title != b.title || a.startTime != b.startTime) return false;
    if (a.endTime.has_value() != b.endTime.has_value()) return false;
    // The presence test above makes both ends present here, or both absent.
    if (a.endTime && *a.endTime != *b.endTime) return false;
    if (a.recordedClipContainers_.size() != b.recordedClipContainers_.size()) return false;
    for (std::size_t i = 0; i < a.recordedClipContainers_.size(); ++i)
        if (!(*a.recordedClipContainers_[i] == *b.recordedClipContainers_[i])) return false;
    return *a.selectedClipContainer_ == *b.selectedClipContainer_;
}

// Built from mutable fields, so a clip used as a key in a hashed collection must not change its
// title, times or containers while it is in there.
std::size_t Clip::hash() const {
    std::size_t seed = hashUuid(id_);
    combine(seed, std::hash<std::string>{}(title));
    combine(seed, std::hash<double>{}(startTime.seconds()));
    if (endTime) combine(seed, std::hash<double>{}(endTime->seconds()));
    combine(seed, recordedClipContainers_.size());
    for (auto& container : recordedClipContainers_) combine(seed, container->hash());
    combine(seed, selectedClipContainer_->hash());
    return seed;
}

double totalDuration(const std::vector<ClipPtr>& clips) {
    double total = 0;
    for (auto& clip : clips) total += clip->duration();
    return total;
}

}  // namespace sorven
