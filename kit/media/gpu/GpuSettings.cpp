/*
 * Holds one process-wide setting object, built on the first call, with no default value.
 */
#include "kit/media/gpu/GpuSettings.h"

#include "kit/settings/StandardDefaults.h"

namespace sorven::gpu {

UserDefault<bool>& forceCapableGPUSetting() {
    static UserDefault<bool> setting("forceCapableGPU", std::nullopt, standardDefaults());
    return setting;
}

}  // namespace sorven::gpu
