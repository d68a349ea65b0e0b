// What the scene model needs of the shareable screens: the identifiers of
// the displays attached now and of the windows open now. The engine's
// displays-and-windows browser implements it and is handed to what asks (a
// screen layer telling whether its source is there); a process without a
// display server hands `none()`. Tests pass a fake.
//
// The browser may be asked from any thread; it answers with the lists as
// they stand at the call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sorven {

class DisplaysAndWindowsBrowsing {
public:
    virtual ~DisplaysAndWindowsBrowsing() = default;

    virtual std::vector<std::uint32_t> displays() const = 0;
    // One entry per window; a window the system gives no number has none.
    virtual std::vector<std::optional<std::uint32_t>> windowIDs() const = 0;

    // A browser with nothing to share.
    static const DisplaysAndWindowsBrowsing& none();
};

}  // namespace sorven
