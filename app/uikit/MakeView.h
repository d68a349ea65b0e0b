// Widgets are made in two phases: the constructor only sets fields, and
// `setupView()` (virtual, so a subclass builds on its base) runs once the
// object is whole. `makeView` does both, so no constructor makes a virtual
// call and no caller forgets the second phase.
#pragma once

#include <utility>

namespace sorven {

template <class View, class... Args>
View* makeView(Args&&... args) {
    auto* view = new View(std::forward<Args>(args)...);
    view->setupView();
    return view;
}

}  // namespace sorven
