/*
 * Looks the placeholder up through CoreResources and passes an empty result on after logging it,
 * leaving the caller to cope.
 */
#include "kit/core/diagnostics/Assets.h"

#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"

namespace sorven {

std::optional<std::filesystem::path> Assets::Images::beRightThere() {
    auto picture = CoreResources::image("BeRightBack");
    if (!picture) Log::warning("The placeholder picture BeRightBack is missing from the core resources", true);
    return picture;
}

}  // namespace sorven
