// The root of every observer interface kept by SorvenNotificationCenter: an
// observer is an object with identity, so the registry can tell one
// registration from another.
#pragma once

namespace sorven {

class ClassObserver {
public:
    virtual ~ClassObserver() = default;
};

}  // namespace sorven
