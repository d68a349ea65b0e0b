// Runs a user's request on the main loop, where the presenter and the
// engine parts it drives expect to be called. A Qt event handler runs on the
// GUI thread but inside none of the loop's tasks, so the queue checks of those
// parts would refuse it: from there the request becomes the loop's next task.
// From within a task, or with no loop given, it runs at once.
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
