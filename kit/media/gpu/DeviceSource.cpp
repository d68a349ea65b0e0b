/*
 * Opens contexts through EglContext and pairs each with its renderer string, handing ownership to
 * the caller.
 */
#include "kit/media/gpu/DeviceSource.h"

namespace sorven::gpu {

std::optional<DeviceCandidate> EglDeviceSource::openDefault(std::string* why) {
    auto context = EglContext::openDefault(why);
    if (!context) return std::nullopt;
    // Copied while context still owns the info; the next line moves the context away.
    std::string name = context->info().renderer;
    return DeviceCandidate{std::move(name), std::move(context)};
}

std::vector<DeviceCandidate> EglDeviceSource::openListed() {
    std::vector<DeviceCandidate> candidates;
    for (auto& context : EglContext::openAllDevices()) {
        std::string name = context->info().renderer;
        candidates.push_back({std::move(name), std::move(context)});
    }
    return candidates;
}

}  // namespace sorven::gpu
