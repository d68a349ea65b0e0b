// runOnMain with a Qt object as the owner (a widget, a window, the
// application): the request is dropped when the object is gone by the time
// the main loop runs it. The object is looked at on the GUI thread, where
// the application's Qt objects are destroyed, so the look and the run cannot
// race with its destruction. A handler taking the object (`Object&`) is
// given it. Hops as app/model/shared/RunOnMain.h says.
#pragma once

#include <QObject>
#include <QPointer>
#include <type_traits>
#include <utility>

#include "app/model/shared/RunOnMain.h"

namespace sorven {

template <class Object, class F>
requires std::is_base_of_v<QObject, Object>
void runOnMain(Executor* main, QPointer<Object> owner, F&& handler, MainHop hop = MainHop::nowIfOnMain) {
    auto run = [owner = std::move(owner), handler = std::forward<F>(handler)]() mutable {
        if (!owner) return;
        if constexpr (std::is_invocable_v<decltype(handler)&, Object&>)
            handler(*owner);
        else
            handler();
    };
    runOnMain(main, std::move(run), hop);
}

template <class Object, class F>
requires std::is_base_of_v<QObject, Object>
void runOnMain(Executor* main, Object* owner, F&& handler, MainHop hop = MainHop::nowIfOnMain) {
    runOnMain(main, QPointer<Object>(owner), std::forward<F>(handler), hop);
}

}  // namespace sorven
