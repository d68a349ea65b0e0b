// Waiting in a test that drives widgets on the main loop: the kit's main
// loop and Qt's events are both run until the condition holds.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "kit/platform/MainLoop.h"
#include "support/TestSupport.h"

namespace sorven::test {

// Runs the main loop and Qt's events until `done`; false once `timeout`
// passed without it.
inline bool pumpUntil(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(30)) {
    return MainLoop::shared().runUntil(
        [&] {
            QCoreApplication::processEvents();
            return done();
        },
        timeout);
}

}  // namespace sorven::test
