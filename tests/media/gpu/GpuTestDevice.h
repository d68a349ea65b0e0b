// The GPU every GPU test renders on: the system's default device, made once
// per test binary. Tests that need it start with SORVEN_REQUIRE_GPU(), which
// fails under CI=true when there is none (llvmpipe is always there in CI)
// and skips elsewhere.
#pragma once

#include <memory>
#include <string>

#include "kit/media/gpu/Device.h"
#include "support/TestSupport.h"

namespace sorven::test {

// Never torn down, like the process-wide device: no GL work runs at exit.
inline const std::shared_ptr<gpu::Device>& gpuTestDevice() {
    static const auto& device = *new std::shared_ptr<gpu::Device>(gpu::Device::createSystemDefault());
    return device;
}

}  // namespace sorven::test

#define SORVEN_REQUIRE_GPU() SORVEN_REQUIRE_SERVICE(::sorven::test::gpuTestDevice() != nullptr, "a GL 4.5 device")
