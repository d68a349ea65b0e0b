// The undo and redo records of the clip edits (split, the source swap after
// the playhead, merge) on the application's undo manager. Each record keeps
// the project it was made in and the clip ids it expects at its indices; it
// changes the clip list only when that project is still the open one and
// those ids are still there, and is dropped otherwise, so a record made
// before a delete or another edit can never put back stale clips or reach
// past the list's end. The band clears the history whenever the list
// changes outside these records (a project switch, a delete).
//
// Main loop only, as the undo manager.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/model/shared/MainThread.h"
#include "kit/core/UndoManager.h"
#include "kit/timeline/Timeline.h"

namespace sorven::timelineui {

class ClipEditHistory {
public:
    struct Hooks {
        // The project open now.
        std::function<std::shared_ptr<Timeline>()> currentTimeline;
        // After every undo and redo that changed the list.
        std::function<void()> save;
        std::function<void(const UuidBytes&)> reloadFilmstrip;
    };

    static constexpr const char* splitActionName = "Split clip";

    // Made on the thread that pumps `main`.
    ClipEditHistory(UndoManager& undoManager, Hooks hooks, Executor* main);
    ~ClipEditHistory();
    ClipEditHistory(const ClipEditHistory&) = delete;
    ClipEditHistory& operator=(const ClipEditHistory&) = delete;

    void registerSplit(const std::shared_ptr<Timeline>& timeline, const Timeline::SplitResult& split);
    void registerMerge(const std::shared_ptr<Timeline>& timeline, const Timeline::MergeResult& merge);
    // Forgets every step, undo and redo.
    void clear();

    // The edits themselves: each checks the ids at its indices first and
    // answers whether it changed the list. They touch only `timeline`.
    static bool undoSplit(Timeline& timeline, const Timeline::SplitResult& split);
    static bool redoSplit(Timeline& timeline, const Timeline::SplitResult& split);
    static bool undoMerge(Timeline& timeline, const Timeline::MergeResult& merge);
    static bool redoMerge(Timeline& timeline, const Timeline::MergeResult& merge);

private:
    // The project of a record, when it is still the open one.
    std::shared_ptr<Timeline> openProject(const std::weak_ptr<Timeline>& timeline) const;
    // One step: `apply` to the open project, then save, reload the
    // thumbnails of `reloaded` and register the opposite step (`then`).
    void registerStep(const std::weak_ptr<Timeline>& timeline, std::string name, std::function<bool(Timeline&)> apply,
                      std::function<void(ClipEditHistory&)> then, std::vector<UuidBytes> reloaded);
    void registerRedoSplit(const std::weak_ptr<Timeline>& timeline, const Timeline::SplitResult& split);
    void registerRedoMerge(const std::weak_ptr<Timeline>& timeline, const Timeline::MergeResult& merge);

    UndoManager& undoManager_;
    Hooks hooks_;
    MainThread mainThread_;
    // Records hold this weakly: once the band has gone they change nothing.
    std::shared_ptr<ClipEditHistory*> alive_;
};

// Whether the clip at `index` may merge with its neighbour in `direction`:
// there is one, and both show the same recording (the same scene's movie),
// so the merged clip is one span of one movie.
bool canMerge(const std::vector<ClipPtr>& clips, std::size_t index, Clip::MergeDirection direction);

}  // namespace sorven::timelineui
