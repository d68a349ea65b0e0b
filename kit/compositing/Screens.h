// What the compositors need to know about the screens: the backing scale
// factor of the main screen (device pixels per point), read anew at each
// use. X11 has no backing scale, so the default answers 1 whenever asked;
// a test or a future desktop shell puts its own in place. Thread-safe.
#pragma once

#include <memory>
#include <optional>

namespace sorven {

class Screens {
public:
    virtual ~Screens() = default;
    // Nothing when there is no main screen.
    virtual std::optional<double> mainScreenBackingScaleFactor() const { return 1.0; }

    static std::shared_ptr<const Screens> shared();
    static void setShared(std::shared_ptr<const Screens> screens);
};

}  // namespace sorven
