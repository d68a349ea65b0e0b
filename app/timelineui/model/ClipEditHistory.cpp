/*
 * Turns splits and merges that have already been made into undo and redo steps on an undo manager.
 * Each step carries the clips from before and after the edit and exchanges them by position, once
 * their ids show that the expected clips still stand there. A step that succeeds saves, reloads
 * the filmstrips concerned and registers its opposite, so undo and redo can alternate. Steps hold
 * the history and the timeline weakly and do nothing if either is gone or another project is open.
 */
#include "app/timelineui/model/ClipEditHistory.h"

#include <utility>

namespace sorven::timelineui {

namespace {

// The sign is tested before the cast, since a negative index would turn into a huge unsigned one.
// Clips are compared by id, so a different object for the same clip is accepted.
bool holds(const std::vector<ClipPtr>& clips, int index, const ClipPtr& clip) {
    return index >= 0 && static_cast<std::size_t>(index) < clips.size() && clip && clips[index]->id() == clip->id();
}

}  // namespace

// alive_ lets registered steps notice that the history has been destroyed, as the undo manager is
// only borrowed and may outlive it.
ClipEditHistory::ClipEditHistory(UndoManager& undoManager, Hooks hooks, Executor* main)
    : undoManager_(undoManager),
      hooks_(std::move(hooks)),
      mainThread_(main),
      alive_(std::make_shared<ClipEditHistory*>(this)) {}

ClipEditHistory::~ClipEditHistory() = default;

void ClipEditHistory::clear() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    undoManager_.removeAllActions();
}

// Both halves must still be neighbours. With B at index 1, A B1 B2 C becomes A B C. All changes
// are made on a copy of the list, so returning false leaves the timeline as it was.
bool ClipEditHistory::undoSplit(Timeline& timeline, const Timeline::SplitResult& split) {
    auto clips = timeline.clips();
    const int at = split.originalClipIndex;
    if (!holds(clips, at, split.firstClip) || !holds(clips, at + 1, split.secondClip)) return false;
    clips[at] = split.originalClip;
    clips.erase(clips.begin() + at + 1);
    timeline.setClips(std::move(clips));
    return true;
}

// The reverse exchange: A B C becomes A B1 B2 C, with the second half inserted right behind the
// first.
bool ClipEditHistory::redoSplit(Timeline& timeline, const Timeline::SplitResult& split) {
    auto clips = timeline.clips();
    const int at = split.originalClipIndex;
    if (!holds(clips, at, split.originalClip)) return false;
    clips[at] = split.firstClip;
    clips.insert(clips.begin() + at + 1, split.secondClip);
    timeline.setClips(std::move(clips));
    return true;
}

bool ClipEditHistory::undoMerge(Timeline& timeline, const Timeline::MergeResult& merge) {
    auto clips = timeline.clips();
    const int at = merge.rangeLower;
    if (!holds(clips, at, merge.mergedClip)) return false;
    clips[at] = merge.originalFirstClip;
    clips.insert(clips.begin() + at + 1, merge.originalSecondClip);
    timeline.setClips(std::move(clips));
    return true;
}

// Accepts only a merge of two neighbours, with rangeUpper as the index of the second clip, such as
// 2 and 3.
bool ClipEditHistory::redoMerge(Timeline& timeline, const Timeline::MergeResult& merge) {
    auto clips = timeline.clips();
    const int at = merge.rangeLower;
    if (merge.rangeUpper != at + 1 || !holds(clips, at, merge.originalFirstClip) ||
        !holds(clips, at + 1, merge.originalSecondClip))
        return false;
    clips[at] = merge.mergedClip;
    clips.erase(clips.begin() + at + 1);
    timeline.setClips(std::move(clips));
    return true;
}

// Gives null unless the step's timeline is still alive and is the one now open. A missing
// currentTimeline hook also counts as not open.
std::shared_ptr<Timeline> ClipEditHistory::openProject(const std::weak_ptr<Timeline>& timeline) const {
    auto project = timeline.lock();
    if (!project || !hooks_.currentTimeline || hooks_.currentTimeline() != project) return nullptr;
    return project;
}

void ClipEditHistory::registerStep(const std::weak_ptr<Timeline>& timeline, std::string name,
                                   std::function<bool(Timeline&)> apply, std::function<void(ClipEditHistory&)> then,
                                   std::vector<UuidBytes> reloaded) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    std::weak_ptr<ClipEditHistory*> alive = alive_;
    undoManager_.registerUndo(
        [alive, timeline, apply = std::move(apply), then = std::move(then), reloaded = std::move(reloaded)] {
            auto self = alive.lock();
            if (!self) return;
            ClipEditHistory& history = **self;
            auto open = history.openProject(timeline);
            // A failed apply ends the chain: nothing is saved and no opposite step is registered.
            if (!open || !apply(*open)) return;
            if (history.hooks_.save) history.hooks_.save();
            if (history.hooks_.reloadFilmstrip)
                for (const auto& id : reloaded) history.hooks_.reloadFilmstrip(id);
            then(history);
        },
        std::move(name));
}

// The step keeps a weak pointer to the timeline, so the undo stack does not keep a closed project
// alive. The reloaded id is the original clip's, the one an undo brings back.
void ClipEditHistory::registerSplit(const std::shared_ptr<Timeline>& timeline, const Timeline::SplitResult& split) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    std::weak_ptr<Timeline> project = timeline;
    registerStep(
        project, splitActionName, [split](Timeline& open) { return undoSplit(open, split); },
        [project, split](ClipEditHistory& history) { history.registerRedoSplit(project, split); },
        {split.originalClip->id()});
}

// After a redo the undo is registered afresh through registerSplit, which closes the circle. Here
// the two halves reappear, so both their filmstrips are reloaded.
void ClipEditHistory::registerRedoSplit(const std::weak_ptr<Timeline>& timeline, const Timeline::SplitResult& split) {
    registerStep(
        timeline, splitActionName, [split](Timeline& open) { return redoSplit(open, split); },
        [timeline, split](ClipEditHistory& history) {
            if (auto open = timeline.lock()) history.registerSplit(open, split);
        },
        {split.firstClip->id(), split.secondClip->id()});
}

void ClipEditHistory::registerMerge(const std::shared_ptr<Timeline>& timeline, const Timeline::MergeResult& merge) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    std::weak_ptr<Timeline> project = timeline;
    registerStep(
        project, Clip::actionName(merge.direction), [merge](Timeline& open) { return undoMerge(open, merge); },
        [project, merge](ClipEditHistory& history) { history.registerRedoMerge(project, merge); },
        {merge.originalFirstClip->id(), merge.originalSecondClip->id()});
}

// Works like the redo of a split, but only the merged clip comes back and needs its filmstrip.
void ClipEditHistory::registerRedoMerge(const std::weak_ptr<Timeline>& timeline, const Timeline::MergeResult& merge) {
    registerStep(
        timeline, Clip::actionName(merge.direction), [merge](Timeline& open) { return redoMerge(open, merge); },
        [timeline, merge](ClipEditHistory& history) {
            if (auto open = timeline.lock()) history.registerMerge(open, merge);
        },
        {merge.mergedClip->id()});
}

bool canMerge(const std::vector<ClipPtr>& clips, std::size_t index, Clip::MergeDirection direction) {
    if (index >= clips.size()) return false;
    // Kept signed so that a target before the first clip shows up as negative and is refused.
    const int target = Clip::targetIndex(direction, static_cast<int>(index));
    if (target < 0 || static_cast<std::size_t>(target) >= clips.size()) return false;
    const auto& mine = clips[index]->selectedClipContainer();
    const auto& theirs = clips[static_cast<std::size_t>(target)]->selectedClipContainer();
    if (!mine || !theirs || clips[index]->isAmbient() || clips[static_cast<std::size_t>(target)]->isAmbient())
        return false;
    // The filename must be present as well as equal, because two missing filenames would otherwise
    // compare as the same.
    return mine->sceneID == theirs->sceneID && mine->mediaFilename && mine->mediaFilename == theirs->mediaFilename;
}

}  // namespace sorven::timelineui
