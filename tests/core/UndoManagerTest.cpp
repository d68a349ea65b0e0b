/*
 * Checks the undo history: stepping back and forward, dropping redo steps and refusing a nested
 * undo. The first two tests go through a counter whose undo closure calls its own setter, so
 * running a step registers the opposite one, while the last test registers bare closures to look
 * at the manager from inside a running step.
 */
#include "kit/core/UndoManager.h"

#include <gtest/gtest.h>

#include <functional>

namespace sorven {
namespace {

// A counter edited through the manager the way the timeline's edits are:
// each change registers the change back.
struct Counter {
    UndoManager& undo;
    int value = 0;
    void set(int next, const std::string& name = {}) {
        // Read before the overwrite because the closure has to carry the old value: set(2) after
        // set(1) registers a step that calls set(1).
        const int previous = value;
        value = next;
        undo.registerUndo([this, previous] { set(previous); }, name);
    }
};

TEST(UndoManagerTest, UndoAndRedoWalkTheHistoryKeepingTheActionName) {
    UndoManager undo;
    Counter counter{undo};
    EXPECT_FALSE(undo.canUndo());
    counter.set(1, "Merge Left");
    counter.set(2, "Split");
    EXPECT_EQ(undo.undoActionName(), "Split");

    undo.undo();
    EXPECT_EQ(counter.value, 1);
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Split");
    undo.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.undo();  // nothing left: no change
    EXPECT_EQ(counter.value, 0);

    undo.redo();
    undo.redo();
    EXPECT_EQ(counter.value, 2);
    EXPECT_EQ(undo.undoActionName(), "Split");
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(counter.value, 1);
}

TEST(UndoManagerTest, ANewEditDropsTheRedoStepsAndRemoveAllEmptiesBoth) {
    UndoManager undo;
    Counter counter{undo};
    counter.set(1);
    counter.set(2);
    undo.undo();
    counter.set(5);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(counter.value, 1);

    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManagerTest, AStepThatCallsUndoAgainDoesNotRecurse) {
    UndoManager undo;
    int runs = 0;
    undo.registerUndo([&] {
        ++runs;
        EXPECT_TRUE(undo.isUndoing());
        undo.undo();
    });
    // Registered last, so it runs first. Its nested undo() must not start the step below it, which
    // is why runs stays 1 and canUndo() is still true.
    undo.registerUndo([&] {
        ++runs;
        undo.undo();
    });
    undo.undo();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_TRUE(undo.canUndo());
}

}  // namespace
}  // namespace sorven
