// The user setting that overrides the GPU capability rule: "forceCapableGPU"
// in the standard settings file, true or false; absent leaves the rule to
// decide. Read once, when the shared device's capability is first asked for.
#pragma once

#include "kit/settings/UserDefault.h"

namespace sorven::gpu {

UserDefault<bool>& forceCapableGPUSetting();

}  // namespace sorven::gpu
