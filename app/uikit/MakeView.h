// Widgets are made in two phases: the constructor only sets fields, and
// `setupView()` (virtual, so a subclass builds on its base) runs once the
// object is whole. `make` does both, so no constructor makes a virtual call
// and no caller forgets the second phase. A view whose fixed children are
// built apart from its styling gives itself a `buildContent()`: `make` runs
// it first, so `setupView()` always finds the content in place. A window
// finishes in `setupWindow()` instead.
#pragma once

#include <utility>

namespace sorven {

template <class View>
concept HasContent = requires(View& view) {
    view.buildContent();
};

template <class View>
concept IsLoadableWindow = requires(View& view) {
    view.setupWindow();
};

template <class View, class... Args>
View* make(Args&&... args) {
    auto* view = new View(std::forward<Args>(args)...);
    if constexpr (HasContent<View>) view->buildContent();
    if constexpr (IsLoadableWindow<View>)
        view->setupWindow();
    else
        view->setupView();
    return view;
}

}  // namespace sorven
