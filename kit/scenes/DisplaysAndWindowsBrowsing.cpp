#include "kit/scenes/DisplaysAndWindowsBrowsing.h"

#include <mutex>

namespace sorven {

namespace {

class NothingShareable final : public DisplaysAndWindowsBrowsing {
public:
    std::vector<std::uint32_t> displays() const override { return {}; }
    std::vector<std::optional<std::uint32_t>> windows() const override { return {}; }
};

struct InstalledScreenContent {
    std::mutex mutex;
    std::shared_ptr<const DisplaysAndWindowsBrowsing> browser = std::make_shared<NothingShareable>();
};

InstalledScreenContent& installedScreenContent() {
    static InstalledScreenContent instance;
    return instance;
}

}  // namespace

std::shared_ptr<const DisplaysAndWindowsBrowsing> DisplaysAndWindowsBrowsing::shared() {
    auto& state = installedScreenContent();
    std::lock_guard lock(state.mutex);
    return state.browser;
}

void DisplaysAndWindowsBrowsing::setShared(std::shared_ptr<const DisplaysAndWindowsBrowsing> browser) {
    if (!browser) browser = std::make_shared<NothingShareable>();
    auto& state = installedScreenContent();
    std::lock_guard lock(state.mutex);
    state.browser.swap(browser);
}

}  // namespace sorven
