// The engine is made, used and stopped on the main loop: the tests run
// each step there and pump the loop until it has run.
#pragma once

#include <chrono>
#include <functional>

#include "kit/platform/MainLoop.h"

namespace sorven::test {

// Runs the main loop until `done`; false when five minutes pass first.
inline bool pump(const std::function<bool()>& done) {
    return MainLoop::shared().runUntil(done, std::chrono::minutes(5));
}

// `body` as a main-loop task, waited for.
inline bool onMainLoop(const std::function<void()>& body) {
    bool ran = false;
    MainLoop::shared().post([&] {
        body();
        ran = true;
    });
    return pump([&] { return ran; });
}

}  // namespace sorven::test
