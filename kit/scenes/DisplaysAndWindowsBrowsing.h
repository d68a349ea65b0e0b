// What the scene model needs of the shareable screens: the identifiers of
// the displays attached now and of the windows open now. The capture
// subsystem installs its displays-and-windows browser here at start-up;
// until then nothing is shareable. Tests install a fake.
//
// The browser may be asked from any thread; it answers with the lists as
// they stand at the call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorven {

class DisplaysAndWindowsBrowsing {
public:
    virtual ~DisplaysAndWindowsBrowsing() = default;

    virtual std::vector<std::uint32_t> displays() const = 0;
    // One entry per window; a window the system gives no number has none.
    virtual std::vector<std::optional<std::uint32_t>> windows() const = 0;

    // The browser of this process; one that lists nothing until another is
    // installed. Never null.
    static std::shared_ptr<const DisplaysAndWindowsBrowsing> shared();
    // Null puts back the empty browser.
    static void setShared(std::shared_ptr<const DisplaysAndWindowsBrowsing> browser);
};

}  // namespace sorven
