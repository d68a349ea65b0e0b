/*
 * Hands out one default instance, built thread-safely on first call.
 */
#include "kit/compositing/Screens.h"

namespace sorven {

std::shared_ptr<const Screens> Screens::shared() {
    static const auto screens = std::make_shared<const Screens>();
    return screens;
}

}  // namespace sorven
