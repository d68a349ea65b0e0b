// Runs a user's request on the main loop, where the presenter and the
// engine parts it drives expect to be called: at once when the caller is
// already there (or no loop is given), else as the loop's next task. Qt's
// event handlers run on the GUI thread but outside the loop's tasks.
#pragma once

#include <utility>

#include "kit/platform/Executor.h"

namespace sorven::composition {

template <class F>
void onMainLoop(Executor* main, F&& request) {
    if (!main || main->isCurrent())
        request();
    else
        main->post(std::forward<F>(request));
}

}  // namespace sorven::composition
