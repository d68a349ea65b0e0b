// Runs a handler of a stream that publishes on whatever thread changed it:
// at once on the GUI thread (which pumps the main loop), else posted to the
// main loop. The handler only
// runs while `owner` is alive, which is checked on the main loop, where
// the owner is destroyed.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <utility>

#include "kit/platform/Executor.h"

namespace sorven::streamui {

template <class F>
void runOnMain(Executor& main, const std::weak_ptr<void>& owner, F handler) {
    if (main.isCurrent() || QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (!owner.expired()) handler();
        return;
    }
    main.post([owner, handler = std::move(handler)]() mutable {
        if (!owner.expired()) handler();
    });
}

}  // namespace sorven::streamui
