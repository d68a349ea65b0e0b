// Runs a request on the main loop, where the presenters and the engine parts
// they drive expect to be called, and only while its owner lives: a widget's
// event, a stream publishing on another thread or a dialog's button may fire
// after the screen that asked has gone. The owner is looked at on the main
// loop, where it is destroyed, and is held while the handler runs; a handler
// taking the owner (`Owner&`) is given it.
//
// `MainHop::nowIfOnMain` runs the handler at once when the caller is already
// on the loop (`main->isCurrent()`; pass a MainThread to count the GUI thread
// that pumps the loop as on it). `MainHop::alwaysPost` makes it the loop's
// next task even then, for callers that must not re-enter what they are in
// (a Qt event handler, a menu action, a half-built widget). With no loop
// (`main` null, as in widget tests without one) it runs at once.
//
// A task with no owner holds what it needs itself, or touches only what
// lives as long as the loop (the process's services). A widget or window
// as the owner: app/uikit/QtRunOnMain.h. This is the application's one way
// onto the main loop: nothing in app/ posts to it by hand.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "kit/platform/Executor.h"

namespace sorven {

enum class MainHop { nowIfOnMain, alwaysPost };

template <class Owner, class F>
void runOnMain(Executor* main, std::weak_ptr<Owner> owner, F&& handler, MainHop hop = MainHop::nowIfOnMain);
template <class F>
requires std::is_invocable_v < std::decay_t<F>
& > void runOnMain(Executor* main, F&& task, MainHop hop = MainHop::nowIfOnMain);

// The application's one door onto the main loop (kit/platform/Executor.h),
// open to runOnMain alone.
class RunOnMainDoor {
    template <class Owner, class F>
    friend void runOnMain(Executor* main, std::weak_ptr<Owner> owner, F&& handler, MainHop hop);
    template <class F>
    requires std::is_invocable_v < std::decay_t<F>
    & > friend void runOnMain(Executor* main, F&& task, MainHop hop);

    static void post(Executor& main, Task task) { main.post(MainHopKey(), std::move(task)); }
};

namespace detail {

template <class Owner, class F>
void runIfAlive(const std::weak_ptr<Owner>& owner, F& handler) {
    const auto alive = owner.lock();
    if (!alive) return;
    if constexpr (std::is_invocable_v<F&, std::add_lvalue_reference_t<Owner>>)
        handler(*alive);
    else
        handler();
}

}  // namespace detail

template <class Owner, class F>
void runOnMain(Executor* main, std::weak_ptr<Owner> owner, F&& handler, MainHop hop) {
    if (!main || (hop == MainHop::nowIfOnMain && main->isCurrent())) return detail::runIfAlive(owner, handler);
    RunOnMainDoor::post(*main, [owner = std::move(owner), handler = std::forward<F>(handler)]() mutable {
        detail::runIfAlive(owner, handler);
    });
}

template <class Owner, class F>
void runOnMain(Executor* main, const std::shared_ptr<Owner>& owner, F&& handler, MainHop hop = MainHop::nowIfOnMain) {
    runOnMain(main, std::weak_ptr<Owner>(owner), std::forward<F>(handler), hop);
}

template <class F>
requires std::is_invocable_v < std::decay_t<F>
& > void runOnMain(Executor* main, F&& task, MainHop hop) {
    if (!main || (hop == MainHop::nowIfOnMain && main->isCurrent())) return task();
    RunOnMainDoor::post(*main, std::forward<F>(task));
}

}  // namespace sorven
