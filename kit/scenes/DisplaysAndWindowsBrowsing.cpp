/*
 * Supplies the browser for a process with no screens to offer; both its lists are empty.
 */
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"

namespace sorven {

namespace {

class NothingShareable final : public DisplaysAndWindowsBrowsing {
public:
    std::vector<std::uint32_t> displays() const override { return {}; }
    std::vector<std::optional<std::uint32_t>> windowIDs() const override { return {}; }
};

}  // namespace

const DisplaysAndWindowsBrowsing& DisplaysAndWindowsBrowsing::none() {
    // Made once on the first call, even when threads race.
    static const NothingShareable nothing;
    return nothing;
}

}  // namespace sorven
