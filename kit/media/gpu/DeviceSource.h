// Where a Device comes from: the GPUs the system offers, each as an open GL
// context with the name the device choice reads. The system source asks
// EGL; tests give their own names to real contexts. Called on the GPU thread
// of the device being made.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/gpu/EglContext.h"

namespace sorven::gpu {

struct DeviceCandidate {
    std::string name;
    std::unique_ptr<EglContext> context;
};

class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // The platform's default GPU; nothing (with `why`) when there is none.
    virtual std::optional<DeviceCandidate> openDefault(std::string* why) = 0;
    // Every GPU of the system, in the system's order.
    virtual std::vector<DeviceCandidate> openListed() = 0;
};

// The GPUs EGL offers, named by their GL_RENDERER.
class EglDeviceSource final : public DeviceSource {
public:
    std::optional<DeviceCandidate> openDefault(std::string* why) override;
    std::vector<DeviceCandidate> openListed() override;
};

}  // namespace sorven::gpu
