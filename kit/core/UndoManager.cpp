/*
 * Moves steps between two stacks, with mode_ deciding where a registration lands. run sets the
 * mode around an action, so whatever the action registers goes to the opposite stack.
 */
#include "kit/core/UndoManager.h"

#include <utility>

namespace sorven {

void UndoManager::registerUndo(Action action, std::string actionName) {
    if (!action) return;
    // Undoing "Split" with an action that registers its inverse unnamed gives a redo step also
    // called "Split".
    if (actionName.empty() && mode_ != Mode::idle) actionName = runningName_;
    Step step{std::move(action), std::move(actionName)};
    switch (mode_) {
        case Mode::undoing: redoStack_.push_back(std::move(step)); break;
        case Mode::redoing: undoStack_.push_back(std::move(step)); break;
        case Mode::idle:
            undoStack_.push_back(std::move(step));
            redoStack_.clear();
            break;
    }
}

void UndoManager::undo() { run(undoStack_, Mode::undoing); }

void UndoManager::redo() { run(redoStack_, Mode::redoing); }

void UndoManager::run(std::vector<Step>& from, Mode mode) {
    if (mode_ != Mode::idle || from.empty()) return;
    // Taken off the stack before it runs, since the action may call removeAllActions, which would
    // otherwise destroy it mid-call. A step that throws is not put back.
    Step step = std::move(from.back());
    from.pop_back();
    mode_ = mode;
    runningName_ = step.name;
    // Reset even when the action throws, so the history stays usable.
    struct Reset {
        UndoManager* self;
        ~Reset() {
            self->mode_ = Mode::idle;
            self->runningName_.clear();
        }
    } reset{this};
    step.action();
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

}  // namespace sorven
