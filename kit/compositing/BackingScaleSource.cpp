/*
 * Hands out one default source for the process, built on first use.
 */
#include "kit/compositing/BackingScaleSource.h"

namespace sorven {

std::shared_ptr<const BackingScaleSource> BackingScaleSource::shared() {
    static const auto screens = std::make_shared<const BackingScaleSource>();
    return screens;
}

}  // namespace sorven
