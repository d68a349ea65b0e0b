// What the compositors need to know about the screens: the backing scale
// factor of the main screen (device pixels per point), read anew at each
// use. X11 has no backing scale, so the base class answers 1 whenever
// asked; a test hands a compositor its own. Thread-safe.
#pragma once

#include <memory>
#include <optional>

namespace sorven {

class BackingScaleSource {
public:
    virtual ~BackingScaleSource() = default;
    // Nothing when there is no main screen.
    virtual std::optional<double> mainScreenBackingScaleFactor() const { return 1.0; }
};

}  // namespace sorven
