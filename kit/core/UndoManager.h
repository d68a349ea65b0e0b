// The application-wide undo history: each registered action undoes one edit
// (a clip split, a source swap, a merge) under a name the Edit menu shows.
// An action registered while undoing becomes the redo of that step, one
// registered while redoing becomes its undo again, and any other
// registration starts a new history branch (the redo steps are dropped).
//
// Owned by the main loop: every call runs there.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorven {

class UndoManager {
public:
    using Action = std::function<void()>;

    void registerUndo(Action action, std::string actionName = {});

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // The name of the step `undo()` or `redo()` would take; empty when none.
    std::string undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
    std::string redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }
    bool isUndoing() const { return mode_ == Mode::undoing; }
    bool isRedoing() const { return mode_ == Mode::redoing; }

    // Each runs the newest step of its stack; nothing when it is empty or
    // while another undo or redo runs.
    void undo();
    void redo();
    void removeAllActions();

private:
    enum class Mode { idle, undoing, redoing };
    struct Step {
        Action action;
        std::string name;
    };
    void run(std::vector<Step>& from, Mode mode);

    std::vector<Step> undoStack_;
    std::vector<Step> redoStack_;
    Mode mode_ = Mode::idle;
    // The name of the step being undone or redone, which the action it
    // registers inherits when it gives none.
    std::string runningName_;
};

}  // namespace sorven
