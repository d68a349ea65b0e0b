// A published property announces each value before it stores it. Subscribers
// that read the owner's state in their sink subscribe through `didSet`, which
// hands every value to the main loop, in order, after the assignment.
#pragma once

#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

template <class T>
AnyPublisher<T> didSet(const AnyPublisher<T>& changes) {
    return changes.receiveOn(MainLoop::shared());
}

}  // namespace sorven
