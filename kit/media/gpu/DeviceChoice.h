// The rules that pick the process's GPU and say what it can do, apart from
// EGL so that they can be checked on any list of renderer names. Pure
// functions, usable on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/media/gpu/EglContext.h"

namespace sorven::gpu {

struct DeviceChoice {
    bool isDefault = true;        // the platform's default device
    std::size_t listedIndex = 0;  // otherwise: its index in the listed devices
};

// Picks the device by renderer name: the default device unless its name
// holds "AMD" anywhere; then the first listed device whose name does not
// begin with "AMD"; the default one when every listed name does. The list
// is asked for only when the default's name holds "AMD". Nothing without a
// default device.
std::optional<DeviceChoice> chooseDevice(const std::optional<std::string>& defaultName,
                                         const std::function<std::vector<std::string>()>& listedNames);

// Fragment functions may read the colour attachment: the device's name does
// not begin with "AMD" and the driver offers framebuffer fetch.
bool supportsColorAttachmentFragmentInput(std::string_view deviceName, bool hasFramebufferFetch);

// Whether a renderer is a CPU rasterizer (llvmpipe, softpipe, swrast).
bool isSoftwareRenderer(std::string_view renderer);

// The one capability gate of the heavy GPU features (automatic framing,
// vision): OpenGL 4.5 core with compute shaders on a renderer that is no
// software rasterizer. `forced` (a setting) overrides the rule either way.
// `reason` says why, for diagnostics.
struct Capability {
    bool capable = false;
    std::string reason;
};
Capability evaluateCapability(const GLInfo* info, std::optional<bool> forced);

}  // namespace sorven::gpu
