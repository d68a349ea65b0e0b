#include "kit/compositing/Screens.h"

#include <atomic>

namespace sorven {

namespace {
std::shared_ptr<const Screens>& slot() {
    static std::shared_ptr<const Screens> screens = std::make_shared<const Screens>();
    return screens;
}
}  // namespace

std::shared_ptr<const Screens> Screens::shared() { return std::atomic_load(&slot()); }

void Screens::setShared(std::shared_ptr<const Screens> screens) {
    std::atomic_store(&slot(), screens ? std::move(screens) : std::make_shared<const Screens>());
}

}  // namespace sorven
